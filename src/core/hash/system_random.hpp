// Bytes from the operating system's random source.
#pragma once

#include <cstddef>

namespace morvex {

// Fills `size` bytes at `bytes` from the system's cryptographic random source
// (arc4random_buf on Apple's systems, the getrandom system call, else
// /dev/urandom, on other POSIX systems; BCryptGenRandom on Windows). Returns
// false when no source could give them all.
bool fill_from_system_random(void* bytes, std::size_t size);

// The size of the random bytes a process is given at its start.
inline constexpr std::size_t kProcessStartRandomSize = 16;

// Copies to `bytes` the kProcessStartRandomSize random bytes that the kernel
// gives each process at its start (Linux's AT_RANDOM), the same for every
// library of the process; false where the system gives none.
bool copy_process_start_random(void* bytes);

}  // namespace morvex
