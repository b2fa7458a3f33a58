// The UTF-8 decoder: every scalar value round trips, ill-formed input reads as U+FFFD.
#include "core/text/utf8_decoder.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>

namespace morvex {
namespace {

// A plain encoder, independent of the decoder under test.
std::string encode(char32_t c) {
  // Uses the UTF-8 bit layout without checking its input: U+00E9 gives 0xC0 | (0xE9 >> 6) = 0xC3,
  // then 0x80 | (0xE9 & 0x3F) = 0xA9.
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

// Passes the end as one past the last byte, so the decoder sees the whole view and nothing after
// it.
DecodedChar decode(std::string_view text) {
  return decode_utf8(text.data(), text.data() + text.size());
}

// Both paths are taken: the character alone (read through the padded copy)
// and followed by enough text to be read in place.
TEST(Utf8Decoder, EveryScalarValueRoundTrips) {
  int failures = 0;
  // Stops after five failures to keep the output short, and skips the surrogates, which are not
  // scalar values.
  for (char32_t c = 0; c <= 0x10FFFF && failures < 5; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) {
      continue;
    }
    const std::string alone = encode(c);
    // The appended bytes are continuation bytes, so a decoder that read past the character would
    // give a different length; alone.size() is the expected length both times.
    for (const std::string& text : {alone, alone + "\x80\x80\x80"}) {
      const DecodedChar got = decode(text);
      if (got.code_point != c || got.length != alone.size()) {
        ++failures;
        ADD_FAILURE() << "U+" << std::hex << static_cast<std::uint32_t>(c) << " read as U+"
                      << static_cast<std::uint32_t>(got.code_point) << " of " << std::dec
                      << got.length << " bytes";
      }
    }
  }
}

// One ill-formed input with the number of bytes its single U+FFFD should consume.
struct IllFormedCase {
  const char* name;
  std::string_view text;
  std::uint32_t length;  // of the maximal prefix that reads as one U+FFFD
};

// Makes the test output show the case name instead of raw bytes.
void PrintTo(const IllFormedCase& c, std::ostream* out) { *out << c.name; }

class Utf8DecoderIllFormed : public ::testing::TestWithParam<IllFormedCase> {};

TEST_P(Utf8DecoderIllFormed, ReadsAsOneReplacementCharacter) {
  const IllFormedCase& c = GetParam();
  // The same length is expected with and without the trailing "abcd", so the end of the buffer
  // must not change where the replacement stops.
  for (const std::string& text : {std::string(c.text), std::string(c.text) + "abcd"}) {
    const DecodedChar got = decode(text);
    EXPECT_EQ(got.code_point, kReplacementCharacter);
    EXPECT_EQ(got.length, c.length);
  }
}

// A cut or badly continued prefix of a valid sequence is consumed whole (2 or 3 bytes); a lead
// byte that can never start a sequence, or a bad first continuation such as E0 9F or ED A0,
// consumes 1.
INSTANTIATE_TEST_SUITE_P(
    Sequences, Utf8DecoderIllFormed,
    ::testing::Values(IllFormedCase{"StrayContinuation", "\x80", 1},
                      IllFormedCase{"LastContinuation", "\xBF", 1},
                      IllFormedCase{"OverlongLeadC0", "\xC0\xAF", 1},
                      IllFormedCase{"OverlongLeadC1", "\xC1\xBF", 1},
                      IllFormedCase{"TwoByteWithoutTrail", "\xC3", 1},
                      IllFormedCase{"TwoByteBadTrail", "\xC3\x28", 1},
                      IllFormedCase{"ThreeByteOverlong", "\xE0\x9F\xBF", 1},
                      IllFormedCase{"ThreeByteCutAfterTwo", "\xE2\x80", 2},
                      IllFormedCase{"ThreeByteBadThird", "\xE2\x80\x41", 2},
                      IllFormedCase{"Surrogate", "\xED\xA0\x80", 1},
                      IllFormedCase{"FourByteOverlong", "\xF0\x8F\xBF\xBF", 1},
                      IllFormedCase{"FourByteCutAfterThree", "\xF0\x9F\x98", 3},
                      IllFormedCase{"FourByteBadFourth", "\xF0\x9F\x98\x41", 3},
                      IllFormedCase{"AboveMaximum", "\xF4\x90\x80\x80", 1},
                      IllFormedCase{"LeadF5", "\xF5\x80\x80\x80", 1},
                      IllFormedCase{"LeadFF", "\xFF", 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Utf8Decoder, ReadsNothingPastTheEnd) {
  // The end cuts a well-formed sequence: what lies beyond must not complete it.
  const std::string_view text = "\xE2\x80\x99";
  // The third byte is in memory but outside the given range, so the two bytes must read as one
  // replacement of length 2.
  const DecodedChar got = decode_utf8(text.data(), text.data() + 2);
  EXPECT_EQ(got.code_point, kReplacementCharacter);
  EXPECT_EQ(got.length, 2u);
}

}  // namespace
}  // namespace morvex
