// Reading eight bytes of a text as one little-endian word.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace morvex {

// The bytes [bytes, bytes + 8) as a word whose low byte is the first.
inline std::uint64_t load_word(const char* bytes) {
  std::uint64_t word;
  std::memcpy(&word, bytes, 8);
  if constexpr (std::endian::native == std::endian::big) {
    word = __builtin_bswap64(word);
  }
  return word;
}

}  // namespace morvex
