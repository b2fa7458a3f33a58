// The tokenizer's six character classes, at every code point and at their edges.
#include "core/text/char_class.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "core/text/unicode_tables.hpp"

namespace morvex {
namespace {

// The 25 entries serve both the oracle below and the count test. The count test relies on them
// being distinct.
constexpr std::array<char32_t, 25> kWhiteSpace = {
    0x0009, 0x000A, 0x000B, 0x000C, 0x000D, 0x0020, 0x0085, 0x00A0, 0x1680,
    0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008,
    0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};

// The classes as a plain reading of their definitions.
CharClass expected_class(char32_t c) {
  // A small list lookup for the punctuation classes, each short enough to write inline.
  const auto is_one_of = [c](std::initializer_list<char32_t> set) {
    return std::find(set.begin(), set.end(), c) != set.end();
  };
  // Below 0x80 only ASCII letters and digits count as word characters; above it,
  // unicode::is_word_character decides. Because this check comes first, a code point that is both
  // a word character and listed below is classed kWordChar.
  if (c < 0x80 ? (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z') || (c >= U'0' && c <= U'9')
               : unicode::is_word_character(c)) {
    return CharClass::kWordChar;
  }
  // Blanks are checked against the fixed list rather than any Unicode property.
  if (std::find(kWhiteSpace.begin(), kWhiteSpace.end(), c) != kWhiteSpace.end()) {
    return CharClass::kBlank;
  }
  if (is_one_of({U'!', U'.', U'?'})) {
    return CharClass::kStopMark;
  }
  if (is_one_of({U',', U':', U';', U'«', U'»', U'–', U'“', U'”'})) {
    return CharClass::kSeparator;
  }
  if (is_one_of({U'\'', U'’'})) {
    return CharClass::kApostrophe;
  }
  // Anything in no list, including U+FFFD, falls into kOther.
  return CharClass::kOther;
}

// Walks every code point up to 0x10FFFF but stops after five mismatches, so a broken table yields
// a few readable failures instead of a million.
TEST(CharClass, EveryCodePointFallsInItsClass) {
  int failures = 0;
  for (char32_t c = 0; c <= 0x10FFFF && failures < 5; ++c) {
    if (classify(c) != expected_class(c)) {
      ++failures;
      ADD_FAILURE() << "U+" << std::hex << static_cast<std::uint32_t>(c) << ": class "
                    << static_cast<int>(classify(c)) << ", expected "
                    << static_cast<int>(expected_class(c));
    }
  }
}

// Exactly 25 blanks across the whole range, together with each of the 25 distinct listed code
// points being a blank, proves the blank class is that list and nothing else.
TEST(CharClass, BlankIsExactlyTheTwentyFiveWhiteSpaceCodePoints) {
  int blanks = 0;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    blanks += classify(c) == CharClass::kBlank;
  }
  EXPECT_EQ(blanks, 25);
  for (char32_t c : kWhiteSpace) {
    EXPECT_EQ(classify(c), CharClass::kBlank) << std::hex << static_cast<std::uint32_t>(c);
  }
}

// One code point and the class it must get.
struct ClassCase {
  char32_t code_point;
  CharClass expected;
};

// A value-parameterized fixture, so each edge case runs and is reported as its own test.
class CharClassEdge : public ::testing::TestWithParam<ClassCase> {};

TEST_P(CharClassEdge, Classify) {
  EXPECT_EQ(classify(GetParam().code_point), GetParam().expected)
      << "U+" << std::hex << static_cast<std::uint32_t>(GetParam().code_point);
}

// Points on each side of a class border, so an off-by-one in a range or a table lookup shows up as
// a named failure.
INSTANTIATE_TEST_SUITE_P(
    Boundaries, CharClassEdge,
    ::testing::Values(
        // ASCII letters and digits at the ends of their runs, and their neighbours.
        ClassCase{U'/', CharClass::kOther}, ClassCase{U'0', CharClass::kWordChar},
        ClassCase{U'9', CharClass::kWordChar}, ClassCase{U'@', CharClass::kOther},
        ClassCase{U'A', CharClass::kWordChar}, ClassCase{U'Z', CharClass::kWordChar},
        ClassCase{U'[', CharClass::kOther}, ClassCase{U'`', CharClass::kOther},
        ClassCase{U'a', CharClass::kWordChar}, ClassCase{U'z', CharClass::kWordChar},
        ClassCase{U'{', CharClass::kOther}, ClassCase{0x08, CharClass::kOther},
        ClassCase{0x0E, CharClass::kOther}, ClassCase{0x1F, CharClass::kOther},
        ClassCase{0x00, CharClass::kOther}, ClassCase{U'"', CharClass::kOther},
        ClassCase{U'-', CharClass::kOther}, ClassCase{U'(', CharClass::kOther},
        // Across the ASCII border.
        ClassCase{0x7F, CharClass::kOther}, ClassCase{0x80, CharClass::kOther},
        ClassCase{0x85, CharClass::kBlank}, ClassCase{0xA0, CharClass::kBlank},
        ClassCase{0xAA, CharClass::kWordChar}, ClassCase{0xE9, CharClass::kWordChar},
        // Numbers that are not decimal digits.
        ClassCase{U'²', CharClass::kWordChar}, ClassCase{U'½', CharClass::kWordChar},
        ClassCase{U'Ⅻ', CharClass::kWordChar},
        // Look-alikes in and out of the punctuation classes.
        ClassCase{U'‘', CharClass::kOther}, ClassCase{U'’', CharClass::kApostrophe},
        ClassCase{U'–', CharClass::kSeparator}, ClassCase{U'—', CharClass::kOther},
        ClassCase{U'…', CharClass::kOther}, ClassCase{0x200B, CharClass::kOther},
        // Beyond the basic plane.
        ClassCase{0x1D400, CharClass::kWordChar}, ClassCase{0x1F600, CharClass::kOther},
        ClassCase{0x10FFFF, CharClass::kOther}, ClassCase{0xFFFD, CharClass::kOther}));

}  // namespace
}  // namespace morvex
