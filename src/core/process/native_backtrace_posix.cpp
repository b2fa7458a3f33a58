// The native call stack of the calling thread, through the C library's backtrace.
#include "core/process/native_backtrace.hpp"

#if __has_include(<execinfo.h>)
#include <execinfo.h>
#define MORVEX_HAS_EXECINFO 1
#else
#define MORVEX_HAS_EXECINFO 0
#endif

namespace morvex {

bool native_backtrace_available() { return MORVEX_HAS_EXECINFO != 0; }

void write_native_backtrace([[maybe_unused]] int fd) {
#if MORVEX_HAS_EXECINFO
  void* frames[64];
  const int count = ::backtrace(frames, 64);
  ::backtrace_symbols_fd(frames, count, fd);
#endif
}

}  // namespace morvex
