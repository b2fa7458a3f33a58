// Descriptors for the tests of writers: the null device and pipes, on every system.
#pragma once

#include <cstddef>

namespace morvex::test_support {

// The system's null device: "/dev/null", or "NUL" on Windows.
extern const char* const kNullDevice;

// The null device opened for reading only, or for writing only; -1 on failure.
int open_null_device(bool for_writing);

// Closes `fd`, ignoring failure.
void close_descriptor(int fd);

// The two ends of a pipe.
struct Pipe {
  int read_fd = -1;
  int write_fd = -1;
};

// A new pipe whose buffer holds at least `capacity` bytes where the system
// lets a program choose (Linux, Windows; elsewhere its own size); throws
// when it cannot be made.
Pipe open_pipe(std::size_t capacity);

// The bytes written to the pipe of `read_fd` and not read yet; -1 if unknown.
int bytes_waiting(int read_fd);

// Makes writes to `write_fd` return at once when its pipe is full: EAGAIN on
// POSIX systems; a short write, or ENOSPC, on Windows (PIPE_NOWAIT).
void make_non_blocking(int write_fd);

}  // namespace morvex::test_support
