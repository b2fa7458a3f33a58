// Waiting until a file descriptor accepts writes.
#pragma once

namespace morvex {

// Waits, for as long as it takes, until `fd` (non-blocking, and full when
// last written) accepts more bytes or reports an error that the next write
// will tell. Returns 0, or the errno of the wait itself.
int wait_until_writable(int fd);

}  // namespace morvex
