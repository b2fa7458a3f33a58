// Waiting until a file descriptor accepts writes, with poll.
#include "core/output/fd_wait.hpp"

#include <poll.h>

#include <cerrno>

namespace morvex {

int wait_until_writable(int fd) {
  pollfd waited{};
  waited.fd = fd;
  waited.events = POLLOUT;
  for (;;) {
    // Any event ends the wait: POLLERR, POLLHUP and POLLNVAL come back from
    // the next write as its error.
    if (::poll(&waited, 1, -1) >= 0) {
      return 0;
    }
    if (errno != EINTR) {
      return errno;
    }
  }
}

}  // namespace morvex
