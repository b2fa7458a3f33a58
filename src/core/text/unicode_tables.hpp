// Unicode 15.0 character properties, answered from generated range tables.
#pragma once

#include <cstdint>

namespace morvex::unicode {

// The properties the tables are generated for. General categories are named
// by their two-letter alias.
enum class Property : std::uint8_t {
  kAlphabetic,
  kWhiteSpace,
  kGraphemeExtend,
  kNd,
  kNl,
  kNo,
  kCc,
  kCf,
  kCs,
  kCo,
  kCn,
  kZl,
  kZp,
  kZs,
};

inline constexpr int kPropertyCount = 14;

// Whether `code_point` (any value up to U+10FFFF) has `property`.
bool has_property(Property property, char32_t code_point);

// Alphabetic, or general category Nd, Nl or No: the letters and digits that
// make up words.
bool is_word_character(char32_t code_point);

// Grapheme_Extend, or general category Cc, Cf, Cs, Co, Cn, Zl, Zp or Zs:
// characters that are invisible or combine with their neighbour, and so are
// shown as their code point when a string is displayed quoted.
bool is_shown_as_code_point(char32_t code_point);

}  // namespace morvex::unicode
