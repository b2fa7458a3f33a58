// What kind of file a descriptor writes to, as far as waiting goes.
#pragma once

namespace morvex {

// Whether writes to `fd` can never wait for another thread or process to read
// them: true for a regular file and for the null device, false for a pipe, a
// socket, a terminal and anything that cannot be told.
bool writes_never_wait_for_a_reader(int fd);

}  // namespace morvex
