// Decimal digits of unsigned numbers written in place, eight digits at a time.
#pragma once

#include <bit>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace morvex {

// The room write_decimal needs at its destination: the digits of the largest
// number, also enough for the eight-byte store of the short path.
inline constexpr std::size_t kDecimalRoom = 20;

// Writes `value` in decimal (no sign, no leading zeros, no grouping) at `at`,
// which has room for kDecimalRoom bytes, and returns the end of the digits.
// The bytes past the end within that room may be overwritten.
inline char* write_decimal(char* at, std::uint64_t value) {
  if (value >= 100'000'000) {
    return std::to_chars(at, at + kDecimalRoom, value).ptr;
  }
  // The eight digits of `value`, one per byte, most significant first in
  // memory, computed in parallel lanes: four digits per 32-bit half, then two
  // per 16-bit quarter, then one per byte. The multiply-shifts divide exactly
  // for lanes below 10000 and below 100.
  const auto small = static_cast<std::uint32_t>(value);
  std::uint64_t lanes = small / 10000 | std::uint64_t{small % 10000} << 32;
  std::uint64_t high = (lanes * 10486) >> 20 & 0x0000007f0000007fULL;
  lanes = high | (lanes - high * 100) << 16;
  high = (lanes * 103) >> 10 & 0x000f000f000f000fULL;
  lanes = high | (lanes - high * 10) << 8;
  // Leading zero digits sit in the low bytes; zero itself keeps one digit.
  const int leading_zeros = lanes == 0 ? 7 : std::countr_zero(lanes) / 8;
  const std::uint64_t text = (lanes + 0x3030303030303030ULL) >> (8 * leading_zeros);
  std::memcpy(at, &text, 8);
  return at + (8 - leading_zeros);
}

}  // namespace morvex
