// Waiting until a file descriptor accepts writes, by pausing.
#include "core/output/fd_wait.hpp"

#include <windows.h>

namespace morvex {

// Windows tells nobody when a pipe's reader makes room: an anonymous pipe has
// no readiness to wait for (only a pipe set not to wait is ever full here),
// so the writer pauses for a millisecond and lets the next write tell.
int wait_until_writable(int) {
  Sleep(1);
  return 0;
}

}  // namespace morvex
