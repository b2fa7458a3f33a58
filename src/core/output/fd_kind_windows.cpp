// What kind of file a descriptor writes to, through the handle behind it.
#include "core/output/fd_kind.hpp"

#include <io.h>
#include <windows.h>

#include "core/output/crt_checks_windows.hpp"

namespace morvex {

bool writes_never_wait_for_a_reader(int fd) {
  const SilencedCrtChecks silenced;
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (handle == INVALID_HANDLE_VALUE) {
    return false;
  }
  switch (GetFileType(handle)) {
    case FILE_TYPE_DISK:
      return true;
    case FILE_TYPE_CHAR: {
      // The null device, and any other character device but a console,
      // which holds writes while its output is paused.
      DWORD mode = 0;
      return GetConsoleMode(handle, &mode) == 0;
    }
    default:
      return false;
  }
}

}  // namespace morvex
