// Finding runs of ASCII letters and digits, eight bytes at a time.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace morvex {

// Whether `byte` is an ASCII letter or digit.
inline bool is_ascii_word_byte(char byte) {
  const unsigned value = static_cast<unsigned char>(byte);
  return ((value | 0x20u) - 'a') < 26u || (value - '0') < 10u;
}

namespace ascii_run_detail {

constexpr std::uint64_t repeat(std::uint8_t byte) { return 0x0101010101010101u * byte; }

// The high bit of each byte of `chunk` that is not an ASCII letter or digit.
// Each byte is compared by adding a bias that carries into its high bit; the
// high bits are cleared first so that no sum carries into the next byte.
inline std::uint64_t non_word_bytes(std::uint64_t chunk) {
  const std::uint64_t high = repeat(0x80);
  const std::uint64_t low7 = chunk & ~high;
  const std::uint64_t folded = low7 | repeat(0x20);  // upper case to lower case
  const std::uint64_t letter = (folded + repeat(0x80 - 'a')) & ~(folded + repeat(0x7F - 'z'));
  const std::uint64_t digit = (low7 + repeat(0x80 - '0')) & ~(low7 + repeat(0x7F - '9'));
  return ~((letter | digit) & ~chunk) & high;
}

}  // namespace ascii_run_detail

// The number of ASCII letters and digits at the start of [position, end).
inline std::size_t ascii_word_run(const char* position, const char* end) {
  const char* cursor = position;
  if constexpr (std::endian::native == std::endian::little) {
    while (end - cursor >= 8) {
      std::uint64_t chunk;
      std::memcpy(&chunk, cursor, sizeof chunk);
      const std::uint64_t stops = ascii_run_detail::non_word_bytes(chunk);
      if (stops != 0) {
        return static_cast<std::size_t>(cursor - position) +
               static_cast<std::size_t>(std::countr_zero(stops) / 8);
      }
      cursor += 8;
    }
  }
  while (cursor != end && is_ascii_word_byte(*cursor)) {
    ++cursor;
  }
  return static_cast<std::size_t>(cursor - position);
}

}  // namespace morvex
