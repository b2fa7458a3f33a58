// Descriptors for the tests of writers, on POSIX systems.
#include "support/descriptors.hpp"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <stdexcept>

namespace morvex::test_support {

const char* const kNullDevice = "/dev/null";

int open_null_device(bool for_writing) {
  // O_CLOEXEC keeps the descriptor from passing into programs started through exec.
  return ::open(kNullDevice, (for_writing ? O_WRONLY : O_RDONLY) | O_CLOEXEC);
}

void close_descriptor(int fd) { ::close(fd); }

// capacity is used only where F_SETPIPE_SZ exists. Elsewhere the pipe keeps the system's default
// size.
Pipe open_pipe([[maybe_unused]] std::size_t capacity) {
  int fds[2];
  if (::pipe(fds) != 0) {
    throw std::runtime_error("pipe failed");
  }
#if defined(F_SETPIPE_SZ)
  // F_SETPIPE_SZ returns the size actually set, which may be rounded up, so any result of at least
  // capacity is accepted. A failure returns -1 and so also throws.
  if (::fcntl(fds[1], F_SETPIPE_SZ, static_cast<int>(capacity)) < static_cast<int>(capacity)) {
    throw std::runtime_error("cannot size a pipe");
  }
#endif
  return Pipe{fds[0], fds[1]};
}

int bytes_waiting(int read_fd) {
  int waiting = -1;
  // FIONREAD stores the count of unread bytes. If the call fails, -1 is returned instead of
  // whatever waiting holds.
  return ::ioctl(read_fd, FIONREAD, &waiting) == 0 ? waiting : -1;
}

void make_non_blocking(int write_fd) {
  // The current flags are read first and O_NONBLOCK is added to them, so the descriptor's other
  // status flags are kept.
  if (::fcntl(write_fd, F_SETFL, ::fcntl(write_fd, F_GETFL) | O_NONBLOCK) != 0) {
    throw std::runtime_error("cannot make a pipe non-blocking");
  }
}

}  // namespace morvex::test_support
