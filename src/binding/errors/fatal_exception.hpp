// The FatalException type and the report of a fatal error on standard error.
#pragma once

#include <Python.h>

#include <string_view>

#include "core/base/error.hpp"

namespace morvex::binding {

// The FatalException type (borrowed), created on first use and kept for the
// life of the process. Null, with an exception set, if it cannot be created.
PyObject* fatal_exception_type();

// The FatalException type (borrowed) if it has been created, else null.
PyObject* fatal_exception_type_if_created();

// Writes `line` and a line feed to the process's standard error, bypassing
// Python's sys.stderr.
void write_standard_error_line(std::string_view line);

// Writes the report of a fatal error: the thread, the message and where the
// failed check stands; on the first report of the process, a hint on how to
// get a backtrace.
void report_fatal_error(const Error& error);

}  // namespace morvex::binding
