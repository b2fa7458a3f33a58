// Reports of fatal errors: their one line, and its writing on the process's standard error.
#pragma once

#include <string>
#include <string_view>

#include "core/base/error.hpp"
#include "core/output/blocking_hook.hpp"

namespace morvex {

// The report of a fatal error as one line without its line feed, for a caller
// that reports it elsewhere than on standard error:
//   thread '{thread}' failed at {file}:{line}:{column}: {message}
// naming the calling thread ("<unnamed>" when the system has no name for it)
// and where the failed check stands.
std::string fatal_report_text(const Error& error);

// The two writers below write to file descriptor 2 (not through any stream
// of the caller's), whole, under the lock of the C standard error stream, so
// that a report from another thread never cuts into another; `hook`, if any,
// is told around the write, as DiagnosticOutput tells its own, but has no say
// in whether the report is written: nothing cuts a report short. Failures are
// ignored: nowhere is left to report a failure of the error report itself.

// Writes `line` and a line feed.
void write_error_line(std::string_view line, BlockingHook* hook);

// Writes the report of a fatal error, one line:
//   morvex: {fatal_report_text}
// With MORVEX_BACKTRACE set (and neither empty nor "0"), the native call stack
// follows, where the build can write it; without, the first report of the
// process that could have one is followed by a line saying how to get it.
void report_fatal_error(const Error& error, BlockingHook* hook);

}  // namespace morvex
