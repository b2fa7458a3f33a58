// Bytes from the operating system's random source: BCryptGenRandom.
#include <windows.h>
// After windows.h, which it needs.
#include <bcrypt.h>

#include <algorithm>
#include <cstddef>

#include "core/hash/system_random.hpp"

namespace morvex {

bool fill_from_system_random(void* bytes, std::size_t size) {
  auto* at = static_cast<unsigned char*>(bytes);
  while (size > 0) {
    // The call takes a 32-bit count.
    const auto chunk = static_cast<ULONG>(std::min<std::size_t>(size, 1U << 30));
    if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, at, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
      return false;
    }
    at += chunk;
    size -= chunk;
  }
  return true;
}

bool copy_process_start_random(void*) { return false; }

}  // namespace morvex
