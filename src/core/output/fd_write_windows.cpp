// Writing bytes to a file descriptor whole, through the handle behind it.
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

// WriteFile takes a 32-bit count.
constexpr DWORD kMaxChunk = DWORD{1} << 30;

// The errno value that the C runtime gives a failed write, for the failures
// a write to standard output meets; EIO for the rest.
int errno_of(DWORD error) {
  switch (error) {
    case ERROR_INVALID_HANDLE:
    case ERROR_ACCESS_DENIED:  // open for reading only
      return EBADF;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:  // the pipe's reader is gone
      return EPIPE;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    default:
      return EIO;
  }
}

}  // namespace

// WriteFile on the descriptor's handle rather than the C runtime's _write: a
// pipe set not to wait (PIPE_NOWAIT, as os.set_blocking makes it) that is
// full takes nothing and says so plainly, where _write reports ENOSPC, or
// EINVAL under Wine, which tell nothing apart. Raw bytes, as the interpreter
// writes them: it sets its standard descriptors to binary mode anyway.
int write_all(int fd, std::string_view bytes) {
  HANDLE handle;
  {
    const SilencedCrtChecks silenced;
    handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  }
  if (handle == INVALID_HANDLE_VALUE) {
    return EBADF;
  }
  DWORD chunk_limit = kMaxChunk;
  while (!bytes.empty()) {
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), chunk_limit));
    DWORD written = 0;
    if (!WriteFile(handle, bytes.data(), chunk, &written, nullptr)) {
      return errno_of(GetLastError());
    }
    if (written == 0) {
      // Only a full pipe set not to wait takes nothing without failing. It
      // may take a write only whole, and never one larger than its buffer:
      // the writes are halved until they fit. What was written so far stays,
      // and the rest follows, so that no line is left half written.
      if (GetFileType(handle) != FILE_TYPE_PIPE) {
        return EIO;
      }
      chunk_limit = std::max<DWORD>(chunk / 2, 1);
      if (const int error = wait_until_writable(fd); error != 0) {
        return error;
      }
      continue;
    }
    bytes.remove_prefix(written);
  }
  return 0;
}

}  // namespace morvex
