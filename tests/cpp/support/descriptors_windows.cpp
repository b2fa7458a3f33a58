// Descriptors for the tests of writers, on Windows.
#include "support/descriptors.hpp"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <stdexcept>

namespace morvex::test_support {

namespace {

// Turns the C runtime descriptor into the system handle that the pipe calls below need.
HANDLE handle_of(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

}  // namespace

const char* const kNullDevice = "NUL";

int open_null_device(bool for_writing) {
  // _O_BINARY stops line feeds from being translated, and _O_NOINHERIT keeps child processes from
  // inheriting the descriptor.
  return _open(kNullDevice, (for_writing ? _O_WRONLY : _O_RDONLY) | _O_BINARY | _O_NOINHERIT);
}

void close_descriptor(int fd) { _close(fd); }

Pipe open_pipe(std::size_t capacity) {
  int fds[2];
  // _pipe takes the buffer size directly, so the requested capacity is set when the pipe is made.
  if (_pipe(fds, static_cast<unsigned int>(capacity), _O_BINARY | _O_NOINHERIT) != 0) {
    throw std::runtime_error("pipe failed");
  }
  return Pipe{fds[0], fds[1]};
}

int bytes_waiting(int read_fd) {
  DWORD waiting = 0;
  // With no buffer and a size of 0, PeekNamedPipe reads nothing and only reports the total bytes
  // available in `waiting`.
  if (!PeekNamedPipe(handle_of(read_fd), nullptr, 0, nullptr, &waiting, nullptr)) {
    return -1;
  }
  return static_cast<int>(waiting);
}

void make_non_blocking(int write_fd) {
  // The mode word sets the read mode and the wait mode together, so byte read mode is passed along
  // with PIPE_NOWAIT.
  DWORD mode = PIPE_READMODE_BYTE | PIPE_NOWAIT;
  if (!SetNamedPipeHandleState(handle_of(write_fd), &mode, nullptr, nullptr)) {
    throw std::runtime_error("cannot make a pipe non-blocking");
  }
}

}  // namespace morvex::test_support
