// The calling thread's name: prctl on Linux, pthread_getname_np on Apple's systems.
#include "core/process/thread_name.hpp"

#if defined(__linux__)
#include <sys/prctl.h>
#elif defined(__APPLE__)
#include <pthread.h>
#endif

namespace morvex {

std::string current_thread_name() {
#if defined(__linux__)
  // prctl rather than pthread_getname_np, which the musl releases that
  // musllinux wheels serve did not all have. The name takes at most 16 bytes,
  // its terminating zero included.
  char name[17] = {};
  if (::prctl(PR_GET_NAME, name) != 0) {
    return {};
  }
  return name;
#elif defined(__APPLE__)
  char name[64] = {};
  if (::pthread_getname_np(::pthread_self(), name, sizeof name) != 0) {
    return {};
  }
  return name;
#else
  return {};
#endif
}

}  // namespace morvex
