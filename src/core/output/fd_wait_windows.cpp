// Waiting until a file descriptor accepts writes, by pausing.
#include "core/output/fd_wait.hpp"

#include <windows.h>

namespace morvex {

// Only a pipe set not to wait is ever found full here (a blocking write
// simply blocks), and Windows tells nobody when a pipe's reader makes room:
// an anonymous pipe has no readiness to wait for. The writer pauses for a
// millisecond and lets the next write tell.
int wait_until_writable(int) {
  Sleep(1);
  return 0;
}

}  // namespace morvex
