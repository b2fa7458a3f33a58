// The check of a text read as bytes: one pass, eight ASCII bytes at a time.
#include "core/pipeline/text_check.hpp"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace morvex {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Whether `byte` is a control XML cannot carry.
bool is_control_not_in_xml(unsigned char byte) {
  return byte <= 0x08 || (byte >= 0x0E && byte <= 0x1F);
}

// Whether the eight bytes at `at` are ASCII characters XML can carry.
bool plain_ascii_word(const char* at) {
  std::uint64_t word;
  std::memcpy(&word, at, sizeof word);
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  // Subtracting 0x20 from each byte borrows, and sets a high bit, only where
  // some byte lies below 0x20; a byte past ASCII has its own high bit set.
  // Tab, line feed, U+000B, U+000C and carriage return lie below 0x20 too and
  // take the byte-wise path.
  return (((word - kOnes * 0x20) | word) & kHighBits) == 0;
}

// The second byte's range after a lead byte of three or four: narrower than
// a continuation's for the leads that would start an overlong form, a
// surrogate or a code point past U+10FFFF.
bool second_byte_fits(unsigned char lead, unsigned char second) {
  switch (lead) {
    case 0xE0:
      return second >= 0xA0 && second <= 0xBF;
    case 0xED:
      return second >= 0x80 && second <= 0x9F;
    case 0xF0:
      return second >= 0x90 && second <= 0xBF;
    case 0xF4:
      return second >= 0x80 && second <= 0x8F;
    default:
      return is_continuation(second);
  }
}

}  // namespace

std::string TextFault::reason() const {
  switch (kind) {
    case Kind::kInvalidStartByte:
      return "invalid start byte";
    case Kind::kInvalidContinuationByte:
      return "invalid continuation byte";
    case Kind::kUnexpectedEndOfData:
      return "unexpected end of data";
    case Kind::kNotInXml:
      break;
  }
  char code[16];
  std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(code_point));
  return std::string("character ") + code + " cannot be written in XML";
}

std::string TextFault::message() const {
  const std::string at = "at byte offset " + std::to_string(offset);
  if (kind != Kind::kNotInXml) {
    return "not valid UTF-8 " + at + " (" + reason() + ")";
  }
  char code[16];
  std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(code_point));
  return std::string("character ") + code + " " + at + " cannot be written in XML";
}

std::optional<TextFault> find_text_fault(std::string_view bytes) {
  const auto* const data = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t size = bytes.size();
  std::optional<TextFault> not_in_xml;
  std::size_t at = 0;
  while (at < size) {
    if (at + 8 <= size && plain_ascii_word(bytes.data() + at)) {
      at += 8;
      continue;
    }
    const unsigned char lead = data[at];
    if (lead < 0x80) {
      if (!not_in_xml && is_control_not_in_xml(lead)) {
        not_in_xml = TextFault{TextFault::Kind::kNotInXml, at, lead};
      }
      ++at;
      continue;
    }
    const std::size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                               : lead >= 0xE0 && lead <= 0xEF ? 3
                               : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                              : 0;
    if (length == 0) {
      return TextFault{TextFault::Kind::kInvalidStartByte, at};
    }
    // Each byte present is checked before the end of the data is reported,
    // as the interpreter's decoder does.
    for (std::size_t k = 1; k < length; ++k) {
      if (at + k >= size) {
        return TextFault{TextFault::Kind::kUnexpectedEndOfData, at};
      }
      const bool fits =
          k == 1 ? second_byte_fits(lead, data[at + 1]) : is_continuation(data[at + k]);
      if (!fits) {
        return TextFault{TextFault::Kind::kInvalidContinuationByte, at};
      }
    }
    // U+FFFE and U+FFFF, the only characters past the controls that XML
    // cannot carry, are EF BF BE and EF BF BF.
    if (!not_in_xml && lead == 0xEF && data[at + 1] == 0xBF && data[at + 2] >= 0xBE) {
      not_in_xml = TextFault{TextFault::Kind::kNotInXml, at,
                             data[at + 2] == 0xBE ? char32_t{0xFFFE} : char32_t{0xFFFF}};
    }
    at += length;
  }
  return not_in_xml;
}

std::string_view without_byte_order_mark(std::string_view bytes) {
  return bytes.starts_with(kByteOrderMark) ? bytes.substr(kByteOrderMark.size()) : bytes;
}

}  // namespace morvex
