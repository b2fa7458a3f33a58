// A short UTF-8 decoder that reads one character at a time and never reads past the text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace morvex {

// U+FFFD, which stands for an ill-formed sequence, and its UTF-8.
inline constexpr char32_t kReplacementCharacter = U'\uFFFD';
inline constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";

// One character read from UTF-8 text.
struct DecodedChar {
  // The scalar value, or U+FFFD for an ill-formed sequence.
  char32_t code_point;
  // The bytes it took, at least 1. An ill-formed sequence takes its maximal
  // well-formed prefix (at least its first byte), so that one U+FFFD stands for
  // it, as Python's "replace" error handler and the WHATWG decoder count them.
  std::uint32_t length;
};

namespace utf8_detail {

// The length of the ill-formed sequence at `bytes`, which has at least four
// readable bytes. Rare, so it branches freely.
inline std::uint32_t ill_formed_length(const unsigned char* bytes) {
  const unsigned lead = bytes[0];
  unsigned second_low = 0x80;
  unsigned second_high = 0xBF;
  std::uint32_t length = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    second_low = lead == 0xE0 ? 0xA0 : 0x80;   // overlong below U+0800
    second_high = lead == 0xED ? 0x9F : 0xBF;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    second_low = lead == 0xF0 ? 0x90 : 0x80;   // overlong below U+10000
    second_high = lead == 0xF4 ? 0x8F : 0xBF;  // above U+10FFFF
  } else {
    return 1;
  }
  if (bytes[1] < second_low || bytes[1] > second_high) {
    return 1;
  }
  for (std::uint32_t i = 2; i < length; ++i) {
    if ((bytes[i] & 0xC0) != 0x80) {
      return i;
    }
  }
  return length;
}

// Decodes a sequence of two to four bytes at `bytes`, which has at least four
// readable bytes. Every check sets a bit of one error word instead of taking a
// branch of its own, so the well-formed path has no branch on the data.
inline DecodedChar decode_multibyte(const unsigned char* bytes) {
  // By the lead byte's top five bits: 0 for continuation bytes and F8..FF.
  static constexpr std::uint8_t kLengths[32] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                                                0, 0, 0, 0, 0, 0, 0, 0, 2, 2, 2, 2, 3, 3, 4, 0};
  static constexpr std::uint8_t kLeadMasks[5] = {0x00, 0x7F, 0x1F, 0x0F, 0x07};
  static constexpr std::uint32_t kMinimums[5] = {0x400000, 0, 0x80, 0x800, 0x10000};
  static constexpr std::uint8_t kValueShifts[5] = {0, 18, 12, 6, 0};
  static constexpr std::uint8_t kErrorShifts[5] = {0, 6, 4, 2, 0};

  const std::uint32_t length = kLengths[bytes[0] >> 3];
  std::uint32_t value = (bytes[0] & std::uint32_t{kLeadMasks[length]}) << 18;
  value |= (bytes[1] & 0x3Fu) << 12;
  value |= (bytes[2] & 0x3Fu) << 6;
  value |= bytes[3] & 0x3Fu;
  value >>= kValueShifts[length];

  std::uint32_t error = std::uint32_t{value < kMinimums[length]} << 6;  // overlong
  error |= std::uint32_t{(value >> 11) == 0x1B} << 7;                   // surrogate
  error |= std::uint32_t{value > 0x10FFFF} << 8;                        // out of range
  // The top two bits of each trailing byte must read 10: the error word gets
  // 0b10 xor those bits for every byte, then drops the bytes the length leaves out.
  error |= (bytes[1] & 0xC0u) >> 2;
  error |= (bytes[2] & 0xC0u) >> 4;
  error |= bytes[3] >> 6;
  error ^= 0x2A;
  error >>= kErrorShifts[length];

  if (error != 0) [[unlikely]] {
    return {kReplacementCharacter, ill_formed_length(bytes)};
  }
  return {value, length};
}

}  // namespace utf8_detail

// Reads the character that starts at `position`, which must lie before `end`.
// Reads no byte at or after `end`.
inline DecodedChar decode_utf8(const char* position, const char* end) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(position);
  if (bytes[0] < 0x80) [[likely]] {
    return {bytes[0], 1};
  }
  const auto available = static_cast<std::size_t>(end - position);
  if (available >= 4) [[likely]] {
    return utf8_detail::decode_multibyte(bytes);
  }
  // Near the end the sequence is read from a zero-padded copy: a zero byte is
  // never a continuation byte, so the padding cannot be taken into a character.
  unsigned char padded[4] = {};
  std::memcpy(padded, bytes, available);
  return utf8_detail::decode_multibyte(padded);
}

}  // namespace morvex
