// The native call stack of the calling thread, for reports of fatal errors.
#pragma once

namespace morvex {

// Whether this build can write the native call stack: with glibc and on
// Apple's systems; not with musl, which has no backtrace, nor on Windows.
bool native_backtrace_available();

// Writes the calling thread's native call stack to `fd`, one frame a line,
// when available; else writes nothing. Failures are ignored: it serves the
// report of an error that already failed.
void write_native_backtrace(int fd);

}  // namespace morvex
