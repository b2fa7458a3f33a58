// A temporary file descriptor whose written bytes a test can read back, on Windows.
#include "support/captured_fd.hpp"

#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <sys/stat.h>
#include <windows.h>

#include <stdexcept>

namespace morvex::test_support {

CapturedFd::CapturedFd() {
  char folder[MAX_PATH + 1];
  char name[MAX_PATH + 1];
  if (GetTempPathA(sizeof folder, folder) == 0 || GetTempFileNameA(folder, "mvx", 0, name) == 0) {
    throw std::runtime_error("no temporary file name");
  }
  // Removed by the system when closed.
  fd_ = _open(name, _O_RDWR | _O_BINARY | _O_TRUNC | _O_TEMPORARY | _O_NOINHERIT,
              _S_IREAD | _S_IWRITE);
  if (fd_ < 0) {
    throw std::runtime_error("cannot open a temporary file");
  }
}

CapturedFd::~CapturedFd() { _close(fd_); }

std::string CapturedFd::contents() const {
  // Windows has no pread: the descriptor's position is kept and restored,
  // so that the writer under test goes on where it stood.
  const __int64 position = _lseeki64(fd_, 0, SEEK_CUR);
  if (position < 0 || _lseeki64(fd_, 0, SEEK_SET) != 0) {
    throw std::runtime_error("cannot seek in a captured file");
  }
  std::string text;
  char chunk[4096];
  for (;;) {
    const int got = _read(fd_, chunk, sizeof chunk);
    if (got < 0) {
      throw std::runtime_error("read failed");
    }
    if (got == 0) {
      break;
    }
    text.append(chunk, static_cast<std::size_t>(got));
  }
  if (_lseeki64(fd_, position, SEEK_SET) != position) {
    throw std::runtime_error("cannot seek in a captured file");
  }
  return text;
}

void CapturedFd::clear() {
  if (_chsize_s(fd_, 0) != 0 || _lseeki64(fd_, 0, SEEK_SET) != 0) {
    throw std::runtime_error("cannot empty a captured file");
  }
}

}  // namespace morvex::test_support
