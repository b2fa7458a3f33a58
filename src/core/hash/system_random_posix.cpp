// Bytes from the operating system's random source: arc4random_buf on Apple's
// systems, the getrandom system call on Linux, else /dev/urandom.
#include "core/hash/system_random.hpp"

#if defined(__APPLE__)
#include <stdlib.h>
#else
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#if defined(__linux__)
#include <sys/auxv.h>
#include <sys/syscall.h>
#endif
#endif

#include <cstring>

namespace morvex {

#if defined(__APPLE__)

bool fill_from_system_random(void* bytes, std::size_t size) {
  // Drawn from the kernel's generator; never fails.
  ::arc4random_buf(bytes, size);
  return true;
}

#else

namespace {

// Through syscall rather than the C library's wrapper, which glibc has only
// from 2.25 on: wheels are built against older ones.
bool fill_from_getrandom([[maybe_unused]] char* bytes, [[maybe_unused]] std::size_t size) {
#if defined(SYS_getrandom)
  while (size > 0) {
    const long got = ::syscall(SYS_getrandom, bytes, size, 0);
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    bytes += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
#else
  return false;
#endif
}

// For systems without getrandom, kernels older than it (Linux 3.17), or a
// sandbox that forbids it.
bool fill_from_urandom(char* bytes, std::size_t size) {
  const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  while (size > 0) {
    const ssize_t got = ::read(fd, bytes, size);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      break;
    }
    bytes += got;
    size -= static_cast<std::size_t>(got);
  }
  ::close(fd);
  return size == 0;
}

}  // namespace

bool fill_from_system_random(void* bytes, std::size_t size) {
  char* const start = static_cast<char*>(bytes);
  return fill_from_getrandom(start, size) || fill_from_urandom(start, size);
}

#endif

bool copy_process_start_random([[maybe_unused]] void* bytes) {
#if defined(__linux__) && defined(AT_RANDOM)
  const auto address = ::getauxval(AT_RANDOM);
  if (address == 0) {
    return false;
  }
  std::memcpy(bytes, reinterpret_cast<const void*>(address), kProcessStartRandomSize);
  return true;
#else
  return false;
#endif
}

}  // namespace morvex
