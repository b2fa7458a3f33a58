// The FatalException type.
#pragma once

#include <Python.h>

namespace morvex::binding {

// The FatalException type (borrowed), created on first use and kept for the
// life of the process. Null, with an exception set, if it cannot be created.
PyObject* fatal_exception_type();

// The FatalException type (borrowed) if it has been created, else null.
PyObject* fatal_exception_type_if_created();

}  // namespace morvex::binding
