// A temporary file descriptor whose written bytes a test can read back, on POSIX systems.
#include "support/captured_fd.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <stdexcept>

namespace morvex::test_support {

// mkstemp rewrites the six X's of the writable array in place and opens the new file for reading
// and writing. Unlinking the name at once leaves a file with no name, which the system frees when
// fd_ is closed.
CapturedFd::CapturedFd() {
  char name[] = "/tmp/morvex-captured-XXXXXX";
  fd_ = ::mkstemp(name);
  if (fd_ < 0) {
    throw std::runtime_error("mkstemp failed");
  }
  ::unlink(name);
}

CapturedFd::~CapturedFd() { ::close(fd_); }

// pread reads at an explicit offset without moving the descriptor's own position. Code under test
// that keeps writing through fd_ therefore carries on where it stood. Reading goes 4096 bytes at a
// time until pread reports end of file with 0.
std::string CapturedFd::contents() const {
  std::string text;
  char chunk[4096];
  off_t at = 0;
  for (;;) {
    const ssize_t got = ::pread(fd_, chunk, sizeof chunk, at);
    if (got < 0) {
      throw std::runtime_error("pread failed");
    }
    if (got == 0) {
      return text;
    }
    text.append(chunk, static_cast<std::size_t>(got));
    at += got;
  }
}

void CapturedFd::clear() {
  // Truncating alone would leave the position at the old end, and the next write would then leave
  // a run of zero bytes before it. Seeking back to 0 makes writes start at the beginning.
  if (::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) != 0) {
    throw std::runtime_error("cannot empty a captured file");
  }
}

}  // namespace morvex::test_support
