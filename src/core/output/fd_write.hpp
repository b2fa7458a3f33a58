// Writing bytes to a file descriptor whole.
#pragma once

#include <string_view>

namespace morvex {

// Writes all of `bytes` to `fd`, retrying short writes and interrupted calls,
// and waiting for room when a non-blocking descriptor is full.
// Returns 0, or the errno of the call that failed (EIO for a descriptor that
// accepts nothing without saying why, which would otherwise loop forever).
int write_all(int fd, std::string_view bytes);

}  // namespace morvex
