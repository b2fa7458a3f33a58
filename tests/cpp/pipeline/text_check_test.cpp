// Tests of the check of a text read as bytes: its faults, their offsets and their messages.
#include "core/pipeline/text_check.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace morvex {
namespace {

using Kind = TextFault::Kind;

// One row of the table: `name` labels the generated test and its printout, `bytes` is the text
// checked, and an empty `kind` means no fault is expected, in which case `offset` and `message`
// are not read.
struct FaultCase {
  const char* name;
  std::string bytes;
  std::optional<Kind> kind;
  std::size_t offset;
  std::string message;
};

// Googletest prints a failing parameter with this function, so a failure names its case instead of
// dumping the raw bytes.
void PrintTo(const FaultCase& fault_case, std::ostream* out) { *out << fault_case.name; }

class TextCheckTest : public ::testing::TestWithParam<FaultCase> {};

// Only the first fault is checked: its kind, the byte offset where it starts, and the whole
// message built from both.
TEST_P(TextCheckTest, FindsTheFirstFaultAsTheDecoderAndTheCommandSayIt) {
  const FaultCase& expected = GetParam();
  const std::optional<TextFault> fault = find_text_fault(expected.bytes);
  // A case without a kind expects the whole text to pass the check.
  if (!expected.kind) {
    EXPECT_FALSE(fault.has_value());
    return;
  }
  // ASSERT rather than EXPECT, so the `fault->` reads below never run on an empty optional.
  ASSERT_TRUE(fault.has_value());
  EXPECT_EQ(fault->kind, *expected.kind);
  EXPECT_EQ(fault->offset, expected.offset);
  EXPECT_EQ(fault->message(), expected.message);
}

// The offsets follow the cases' names: in "StrayContinuation" eight ASCII bytes come before the
// bad byte, so 8; in "CutShort" the sequence cut off begins after "abc", so 3; in
// "BadUtf8BeforeAnEarlierControl" the control at offset 0 is not the fault given, the bad byte at
// 2 is.
INSTANTIATE_TEST_SUITE_P(
    Texts, TextCheckTest,
    ::testing::Values(
        FaultCase{"Empty", "", std::nullopt, 0, ""},
        FaultCase{"KeptControls", "a\tb\nc\x0b\x0c\r d", std::nullopt, 0, ""},
        FaultCase{"Astral", "x \xf0\x9f\x98\x80 \xf4\x8f\xbf\xbf", std::nullopt, 0, ""},
        FaultCase{"StrayContinuation", "abcdefgh\x80", Kind::kInvalidStartByte, 8,
                  "not valid UTF-8 at byte offset 8 (invalid start byte)"},
        FaultCase{"OverlongLead", "\xc1\xbf", Kind::kInvalidStartByte, 0,
                  "not valid UTF-8 at byte offset 0 (invalid start byte)"},
        FaultCase{"PastU10FFFF", "ab\xf5\x80\x80\x80", Kind::kInvalidStartByte, 2,
                  "not valid UTF-8 at byte offset 2 (invalid start byte)"},
        FaultCase{"Surrogate", "\xed\xa0\x80", Kind::kInvalidContinuationByte, 0,
                  "not valid UTF-8 at byte offset 0 (invalid continuation byte)"},
        FaultCase{"OverlongThree", "a\xe0\x9f\xbf", Kind::kInvalidContinuationByte, 1,
                  "not valid UTF-8 at byte offset 1 (invalid continuation byte)"},
        FaultCase{"BadThirdByte", "\xe2\x82(", Kind::kInvalidContinuationByte, 0,
                  "not valid UTF-8 at byte offset 0 (invalid continuation byte)"},
        FaultCase{"CutShort", "abc\xf0\x9f\x98", Kind::kUnexpectedEndOfData, 3,
                  "not valid UTF-8 at byte offset 3 (unexpected end of data)"},
        FaultCase{"CutShortAfterABadSecondByte", "\xf0\x80", Kind::kInvalidContinuationByte, 0,
                  "not valid UTF-8 at byte offset 0 (invalid continuation byte)"},
        FaultCase{"BadUtf8BeforeAnEarlierControl", std::string("\x01 \xff", 3),
                  Kind::kInvalidStartByte, 2,
                  "not valid UTF-8 at byte offset 2 (invalid start byte)"},
        FaultCase{"Null", std::string("12345678\0", 9), Kind::kNotInXml, 8,
                  "character U+0000 at byte offset 8 cannot be written in XML"},
        FaultCase{"Escape", "\xc3\xa9\x1b", Kind::kNotInXml, 2,
                  "character U+001B at byte offset 2 cannot be written in XML"},
        FaultCase{"NoncharacterFFFE", "a\xef\xbf\xbe", Kind::kNotInXml, 1,
                  "character U+FFFE at byte offset 1 cannot be written in XML"},
        FaultCase{"NoncharacterFFFF", "\xef\xbf\xbf", Kind::kNotInXml, 0,
                  "character U+FFFF at byte offset 0 cannot be written in XML"},
        FaultCase{"ReplacementCharacterIsKept", "\xef\xbf\xbd", std::nullopt, 0, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// `reason()` is the message without its offset part, and a kNotInXml fault carries its character
// as a third field.
TEST(TextCheckTest, TheReasonStandsAlone) {
  EXPECT_EQ((TextFault{Kind::kUnexpectedEndOfData, 4}).reason(), "unexpected end of data");
  EXPECT_EQ((TextFault{Kind::kNotInXml, 4, U'\x08'}).reason(),
            "character U+0008 cannot be written in XML");
}

// Only a whole mark at the very start is removed: the mark after "a" stays, and the two-byte
// prefix alone is returned unchanged.
TEST(TextCheckTest, OnlyALeadingByteOrderMarkIsDropped) {
  EXPECT_EQ(without_byte_order_mark("\xef\xbb\xbf"
                                    "a\xef\xbb\xbf"),
            "a\xef\xbb\xbf");
  EXPECT_EQ(without_byte_order_mark("a"), "a");
  EXPECT_EQ(without_byte_order_mark("\xef\xbb"), "\xef\xbb");
}

}  // namespace
}  // namespace morvex
