// Quoting and escaping of one match for the engine's match-list line.
#include "core/match_list_format.hpp"

#include <cstddef>
#include <cstdint>

#include "core/unicode_tables.hpp"

namespace morvex {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

void append_hex(std::uint32_t value, std::string& dest) {
  char digits[8];
  int count = 0;
  do {
    digits[count++] = kHexDigits[value & 0xF];
    value >>= 4;
  } while (value != 0);
  while (count > 0) {
    dest.push_back(digits[--count]);
  }
}

// Decodes the well-formed UTF-8 sequence at the start of `text` into
// `code_point` and returns its length, or returns 0 when the first byte does
// not start one (stray continuation byte, overlong form, surrogate, value
// above U+10FFFF, truncated sequence).
std::size_t decode_one(std::string_view text, char32_t& code_point) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) {
    code_point = lead;
    return 1;
  }
  std::size_t length = 0;
  char32_t value = 0;
  // Bounds of the second byte; they exclude overlong forms, surrogates and
  // values above U+10FFFF in one check.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
    low = lead == 0xE0 ? 0xA0 : 0x80;
    high = lead == 0xED ? 0x9F : 0xBF;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
    low = lead == 0xF0 ? 0x90 : 0x80;
    high = lead == 0xF4 ? 0x8F : 0xBF;
  } else {
    return 0;
  }
  if (text.size() < length || byte(1) < low || byte(1) > high) {
    return 0;
  }
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(k) & 0xC0) != 0x80) {
      return 0;
    }
    value = (value << 6) | (byte(k) & 0x3F);
  }
  code_point = value;
  return length;
}

}  // namespace

void append_quoted(std::string_view text, std::string& dest) {
  dest.push_back('"');
  while (!text.empty()) {
    char32_t code_point = 0;
    const std::size_t length = decode_one(text, code_point);
    if (length == 0) {
      dest += "\\x";
      const auto stray = static_cast<unsigned char>(text[0]);
      dest.push_back(kHexDigits[stray >> 4]);
      dest.push_back(kHexDigits[stray & 0xF]);
      text.remove_prefix(1);
      continue;
    }
    switch (code_point) {
      case U'\0':
        dest += "\\0";
        break;
      case U'\t':
        dest += "\\t";
        break;
      case U'\n':
        dest += "\\n";
        break;
      case U'\r':
        dest += "\\r";
        break;
      case U'"':
        dest += "\\\"";
        break;
      case U'\\':
        dest += "\\\\";
        break;
      default:
        // Printable ASCII, the space included, never needs the tables.
        const bool printable_ascii = code_point >= U' ' && code_point < 0x7F;
        if (!printable_ascii && unicode::is_shown_as_code_point(code_point)) {
          dest += "\\u{";
          append_hex(static_cast<std::uint32_t>(code_point), dest);
          dest.push_back('}');
        } else {
          dest.append(text.substr(0, length));
        }
    }
    text.remove_prefix(length);
  }
  dest.push_back('"');
}

}  // namespace morvex
