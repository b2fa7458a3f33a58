// The six classes of characters the tokenizer tells apart.
#pragma once

#include <cstdint>

#include "core/text/unicode_tables.hpp"

namespace morvex {

// Every code point falls in exactly one class.
enum class CharClass : std::uint8_t {
  // ASCII letters and digits; above U+007F, Alphabetic or a number (Nd, Nl, No).
  kWordChar,
  // White_Space.
  kBlank,
  // ! . ?
  kStopMark,
  // , : ; « » – “ ”
  kSeparator,
  // ' ’
  kApostrophe,
  // Everything else: quotes, brackets, hyphens, symbols, controls, emoji, U+FFFD.
  kOther,
};

inline constexpr int kCharClassCount = 6;

// The class of a code point above U+007F. The few marks go first: they are
// frequent in French text, and cheaper to match than the tables are to search.
// The classes do not overlap, so the order of the tests is free.
inline CharClass classify_non_ascii(char32_t code_point) {
  switch (code_point) {
    case U'\u00AB':  // «
    case U'\u00BB':  // »
    case U'\u2013':  // – en dash (the em dash is Other)
    case U'\u201C':  // “
    case U'\u201D':  // ”
      return CharClass::kSeparator;
    case U'\u2019':  // ’ (the opening ‘ is Other)
      return CharClass::kApostrophe;
    default:
      break;
  }
  if (unicode::is_word_character(code_point)) {
    return CharClass::kWordChar;
  }
  if (unicode::has_property(unicode::Property::kWhiteSpace, code_point)) {
    return CharClass::kBlank;
  }
  return CharClass::kOther;
}

// The class of an ASCII code point (below U+0080), by arithmetic alone.
constexpr CharClass classify_ascii(char32_t code_point) {
  if (((code_point | 0x20) - U'a') < 26 || (code_point - U'0') < 10) {
    return CharClass::kWordChar;
  }
  if ((code_point - U'\t') < 5 || code_point == U' ') {  // \t \n \v \f \r and space
    return CharClass::kBlank;
  }
  switch (code_point) {
    case U'!':
    case U'.':
    case U'?':
      return CharClass::kStopMark;
    case U',':
    case U':':
    case U';':
      return CharClass::kSeparator;
    case U'\'':
      return CharClass::kApostrophe;
    default:
      return CharClass::kOther;
  }
}

// The class of any code point.
inline CharClass classify(char32_t code_point) {
  return code_point < 0x80 ? classify_ascii(code_point) : classify_non_ascii(code_point);
}

}  // namespace morvex
