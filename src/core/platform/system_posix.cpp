// Everything the core asks of the operating system, on POSIX systems.
#include "core/platform/system.hpp"

#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#if defined(__linux__)
#include <sys/auxv.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#elif defined(__APPLE__)
#include <pthread.h>
#endif

#if __has_include(<execinfo.h>)
#include <execinfo.h>
#define MORVEX_HAS_EXECINFO 1
#else
#define MORVEX_HAS_EXECINFO 0
#endif

namespace morvex {

// ---- File descriptors and the C streams

namespace {

// Waits until `fd` (non-blocking, and full when last written) accepts more
// bytes or reports an error that the next write will tell. Returns 0, or the
// errno of the wait itself: EINTR when a signal cut it short.
int wait_until_writable(int fd) {
  pollfd waited{};
  waited.fd = fd;
  waited.events = POLLOUT;
  // Any event ends the wait: POLLERR, POLLHUP and POLLNVAL come back from
  // the next write as its error.
  return ::poll(&waited, 1, -1) >= 0 ? 0 : errno;
}

// The null device's number, looked up once; 0 when it cannot be.
dev_t null_device() {
  static const dev_t device = [] {
    struct stat status {};
    return ::stat("/dev/null", &status) == 0 && S_ISCHR(status.st_mode) ? status.st_rdev : dev_t{0};
  }();
  return device;
}

// strerror_r comes in a GNU flavour returning the text and an XSI flavour
// filling the buffer; these overloads accept whichever the C library has.
[[maybe_unused]] const char* strerror_text(int result, const char* buffer) {
  return result == 0 ? buffer : "Unknown error";
}
[[maybe_unused]] const char* strerror_text(const char* result, const char*) { return result; }

}  // namespace

int write_all(int fd, std::string_view bytes, SignalCheck* check) {
  const auto go_on = [check] { return check == nullptr || check->go_on(); };
  // A short write to a blocking descriptor means that a signal cut it short;
  // a non-blocking one takes what fits and waits in poll, which a signal
  // makes fail with EINTR.
  const bool short_writes_tell_of_signals =
      check != nullptr && (::fcntl(fd, F_GETFL) & O_NONBLOCK) == 0;
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      int error = errno;
      // A non-blocking descriptor that is full: what was written so far
      // stays, and the rest follows once there is room, so that no line is
      // ever left half written.
      if (error == EAGAIN || error == EWOULDBLOCK) {
        error = wait_until_writable(fd);
        if (error == 0) {
          continue;
        }
      }
      if (error != EINTR) {
        return error;
      }
      if (!go_on()) {
        return EINTR;
      }
      continue;
    }
    if (written == 0) {
      return EIO;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
    // A signal that cuts a blocking write short after some bytes makes it
    // return their count, not EINTR: the next write would wait again as if
    // nothing had happened.
    if (!bytes.empty() && short_writes_tell_of_signals && !go_on()) {
      return EINTR;
    }
  }
  return 0;
}

bool writes_never_wait_for_a_reader(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    return false;
  }
  if (S_ISREG(status.st_mode)) {
    return true;
  }
  return S_ISCHR(status.st_mode) && status.st_rdev != 0 && status.st_rdev == null_device();
}

StreamLock::StreamLock(std::FILE* stream) : stream_(stream) { flockfile(stream_); }

StreamLock::~StreamLock() { funlockfile(stream_); }

void StreamLock::let_go() { funlockfile(stream_); }

void StreamLock::take_back() { flockfile(stream_); }

std::string describe_errno(int error_number) {
  char buffer[256] = {};
  return strerror_text(strerror_r(error_number, buffer, sizeof buffer), buffer);
}

// ---- The process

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

bool native_backtrace_available() { return MORVEX_HAS_EXECINFO != 0; }

void write_native_backtrace([[maybe_unused]] int fd) {
#if MORVEX_HAS_EXECINFO
  void* frames[64];
  const int count = ::backtrace(frames, 64);
  ::backtrace_symbols_fd(frames, count, fd);
#endif
}

// ---- Randomness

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
