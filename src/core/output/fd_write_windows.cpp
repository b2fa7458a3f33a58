// Writing bytes to a file descriptor whole, through the C runtime's _write.
#include "core/output/fd_write.hpp"

#include <errno.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cstddef>

#include "core/output/crt_checks_windows.hpp"
#include "core/output/fd_wait.hpp"

namespace morvex {

namespace {

// _write takes an unsigned int count.
constexpr std::size_t kMaxChunk = 1U << 30;

// Whether `fd` is a pipe set not to wait (PIPE_NOWAIT, as os.set_blocking
// makes it): when such a pipe is full, the C runtime reports ENOSPC or
// writes part of the bytes, where a POSIX system would say EAGAIN.
bool is_non_blocking_pipe(int fd) {
  const SilencedCrtChecks silenced;
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  DWORD state = 0;
  return handle != INVALID_HANDLE_VALUE && GetFileType(handle) == FILE_TYPE_PIPE &&
         GetNamedPipeHandleStateW(handle, &state, nullptr, nullptr, nullptr, nullptr, 0) &&
         (state & PIPE_NOWAIT) != 0;
}

}  // namespace

int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const auto chunk = static_cast<unsigned int>(std::min(bytes.size(), kMaxChunk));
    int written;
    {
      const SilencedCrtChecks silenced;
      written = _write(fd, bytes.data(), chunk);
    }
    if (written <= 0) {
      const int error = written < 0 ? errno : EIO;
      // A full non-blocking pipe: what was written so far stays, and the
      // rest follows once there is room, so that no line is left half
      // written.
      if ((written == 0 || error == ENOSPC) && is_non_blocking_pipe(fd)) {
        if (const int wait_error = wait_until_writable(fd); wait_error != 0) {
          return wait_error;
        }
        continue;
      }
      return error;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

}  // namespace morvex
