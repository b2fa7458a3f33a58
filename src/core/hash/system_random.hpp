// Bytes from the operating system's random source.
#pragma once

#include <cstddef>

namespace morvex {

// Fills `size` bytes at `bytes` from the system's cryptographic random source
// (arc4random_buf on Apple's systems, the getrandom system call, else
// /dev/urandom, on other POSIX systems; BCryptGenRandom on Windows). Returns
// false when no source could give them all.
bool fill_from_system_random(void* bytes, std::size_t size);

}  // namespace morvex
