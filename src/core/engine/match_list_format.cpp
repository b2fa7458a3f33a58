// Quoting and escaping of one match for the engine's match-list line.
#include "core/engine/match_list_format.hpp"

#include <cstddef>
#include <cstdint>

#include "core/text/unicode_tables.hpp"
#include "core/text/utf8_decoder.hpp"

namespace morvex {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// Writes `value` in lowercase hexadecimal without leading zeros, collecting digits from the lowest
// up and then emitting them in reverse. Eight slots fit any 32-bit value, and the do-while gives
// "0" for zero; for example, 0x7 gives "7".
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

}  // namespace

// Each pass decodes one character from the front of `text`, appends its escaped or unchanged form,
// and drops the bytes that were read.
void append_quoted(std::string_view text, std::string& dest) {
  dest.push_back('"');
  while (!text.empty()) {
    const DecodedChar decoded = decode_utf8(text.data(), text.data() + text.size());
    const char32_t code_point = decoded.code_point;
    const std::size_t length = decoded.length;
    // The decoder reports malformed bytes as the replacement character. Comparing the bytes with
    // kReplacementUtf8 keeps a genuine U+FFFD in the text from being shown as \x escapes.
    if (code_point == kReplacementCharacter && text.substr(0, length) != kReplacementUtf8) {
      // Bytes that are not UTF-8 are shown one by one.
      for (const char stray : text.substr(0, length)) {
        const auto byte = static_cast<unsigned char>(stray);
        dest += "\\x";
        dest.push_back(kHexDigits[byte >> 4]);
        dest.push_back(kHexDigits[byte & 0xF]);
      }
      text.remove_prefix(length);
      // The continue skips the shared remove_prefix below, so these bytes are not dropped twice.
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
          // The bytes that were read are copied as they stand, so a multi-byte character keeps its
          // own encoding.
          dest.append(text.substr(0, length));
        }
    }
    text.remove_prefix(length);
  }
  dest.push_back('"');
}

}  // namespace morvex
