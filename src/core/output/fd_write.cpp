// Writing bytes to a file descriptor whole.
#include "core/output/fd_write.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace morvex {

int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      // An interrupted call wrote nothing, so the same remaining bytes are tried again.
      if (errno == EINTR) {
        continue;
      }
      return errno;
    }
    if (written == 0) {
      return EIO;
    }
    // A short write drops only what was taken: 10 of 25 bytes leaves 15 for the next call.
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

}  // namespace morvex
