// Writing bytes to a file descriptor whole.
#include "core/output/fd_write.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstddef>

#include "core/output/fd_wait.hpp"

namespace morvex {

int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      // A non-blocking descriptor that is full: what was written so far
      // stays, and the rest follows once there is room, so that no line is
      // ever left half written.
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        if (const int error = wait_until_writable(fd); error != 0) {
          return error;
        }
        continue;
      }
      return errno;
    }
    if (written == 0) {
      return EIO;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

}  // namespace morvex
