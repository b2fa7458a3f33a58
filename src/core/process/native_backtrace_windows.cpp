// The native call stack of the calling thread: not written on Windows.
#include "core/process/native_backtrace.hpp"

namespace morvex {

// Frames without names would tell little, and naming them needs the debug
// help library and the module's symbols, which a wheel does not ship.
bool native_backtrace_available() { return false; }

void write_native_backtrace(int) {}

}  // namespace morvex
