// Decimal digits of unsigned numbers, eight computed at once and written in place.
#pragma once

#include <bit>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace morvex {

// The digits of a number below kLimit (no sign, no leading zeros), packed in
// one word in the order they are written, with their count. Numbers that
// change by a little keep their digits up to date without converting again.
class ShortDecimal {
 public:
  static constexpr std::uint64_t kLimit = 100'000'000;

  // The digits of `value`, which is below kLimit.
  explicit ShortDecimal(std::uint64_t value) {
    // The eight digits of `value`, one per byte, computed in parallel lanes:
    // four digits per 32-bit half, then two per 16-bit quarter, then one per
    // byte. The multiply-shifts divide exactly for lanes below 10000 and 100.
    const auto small = static_cast<std::uint32_t>(value);
    std::uint64_t lanes = small / 10000 | std::uint64_t{small % 10000} << 32;
    std::uint64_t high = (lanes * 10486) >> 20 & 0x0000007f0000007fULL;
    lanes = high | (lanes - high * 100) << 16;
    high = (lanes * 103) >> 10 & 0x000f000f000f000fULL;
    lanes = high | (lanes - high * 10) << 8;
    // Leading zero digits sit in the low bytes; zero itself keeps one digit.
    const int leading_zeros = lanes == 0 ? 7 : std::countr_zero(lanes) / 8;
    digits_ = (lanes + 0x3030303030303030ULL) >> (8 * leading_zeros);
    size_ = static_cast<std::size_t>(8 - leading_zeros);
  }

  // Writes the digits at `at`, which has room for eight bytes, and returns
  // their end; the bytes after the digits within the eight are overwritten.
  char* store(char* at) const {
    std::uint64_t word = digits_;
    if constexpr (std::endian::native == std::endian::big) {
      // The first digit sits in the low byte, which a big-endian store
      // writes last.
      word = __builtin_bswap64(word);
    }
    std::memcpy(at, &word, 8);
    return at + size_;
  }

  // Becomes the digits of the number plus `delta`, from -9 to 9, when that
  // changes its last digit only; returns whether it did.
  bool step(int delta) {
    const int digit = last_digit() - '0' + delta;
    if (digit < 0 || digit > 9) {
      return false;
    }
    const std::uint64_t unit = std::uint64_t{1} << (8 * (size_ - 1));
    digits_ = delta < 0 ? digits_ - static_cast<std::uint64_t>(-delta) * unit
                        : digits_ + static_cast<std::uint64_t>(delta) * unit;
    return true;
  }

 private:
  char last_digit() const { return static_cast<char>(digits_ >> (8 * (size_ - 1))); }

  // Byte k holds digit k, counted from the most significant.
  std::uint64_t digits_;
  std::size_t size_;
};

// The most digits a number takes: those of 2**64 - 1.
inline constexpr std::size_t kMaxDecimalDigits = 20;

// Writes `value` in decimal (no sign, no leading zeros, no grouping) at `at`,
// which has room for kMaxDecimalDigits bytes, and returns the end of the
// digits. The bytes past the end within that room may be overwritten.
inline char* write_decimal(char* at, std::uint64_t value) {
  static_assert(sizeof(std::uint64_t) <= kMaxDecimalDigits);
  if (value >= ShortDecimal::kLimit) {
    return std::to_chars(at, at + kMaxDecimalDigits, value).ptr;
  }
  return ShortDecimal(value).store(at);
}

// Writes a series of numbers that mostly repeat or move by a little from one
// to the next, such as the bounds of successive windows or the positions of
// successive nodes: the digits of the last number written are kept, and
// stepped when the next lies within nine of it and changes its last digit
// only, so that most numbers are not converted at all.
class SteppedDecimal {
 public:
  // Writes `value` as write_decimal does, with the same room.
  char* write(char* at, std::uint64_t value) {
    if (value >= ShortDecimal::kLimit) {
      return write_decimal(at, value);
    }
    if (value != value_) {
      follow(value);
    }
    return digits_.store(at);
  }

 private:
  void follow(std::uint64_t value) {
    const std::uint64_t ahead = value - value_;
    const std::uint64_t behind = value_ - value;
    const bool stepped = value > value_ ? ahead <= 9 && digits_.step(static_cast<int>(ahead))
                                        : behind <= 9 && digits_.step(-static_cast<int>(behind));
    if (!stepped) {
      digits_ = ShortDecimal(value);
    }
    value_ = value;
  }

  // The last number below ShortDecimal::kLimit written, and its digits.
  std::uint64_t value_ = 0;
  ShortDecimal digits_{0};
};

}  // namespace morvex
