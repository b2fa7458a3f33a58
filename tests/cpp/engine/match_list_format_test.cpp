// Tests of the quoting and escaping of matches in the engine's match-list line.
#include "core/engine/match_list_format.hpp"

#include <gtest/gtest.h>

#include <string>

namespace morvex {
namespace {

// One row of the escaping table: name becomes the test's name, text holds the raw input bytes, and
// quoted is the expected output, surrounding double quotes included.
struct QuoteCase {
  const char* name;
  std::string text;
  std::string quoted;
};

class AppendQuotedTest : public ::testing::TestWithParam<QuoteCase> {};

TEST_P(AppendQuotedTest, EscapesAsTheTableSays) {
  // The destination starts non-empty so the test also checks that append_quoted appends after
  // existing content rather than replacing it.
  std::string dest = "[";
  append_quoted(GetParam().text, dest);
  EXPECT_EQ(dest, "[" + GetParam().quoted);
}

INSTANTIATE_TEST_SUITE_P(
    Characters, AppendQuotedTest,
    ::testing::Values(QuoteCase{"Empty", "", R"("")"}, QuoteCase{"Plain", "DET+N", R"("DET+N")"},
                      QuoteCase{"SpaceAndSingleQuoteUnchanged", "l'a b", R"("l'a b")"},
                      QuoteCase{"Nul", std::string("a\0b", 3), R"("a\0b")"},
                      QuoteCase{"ControlShortForms", "\t\n\r", R"("\t\n\r")"},
                      QuoteCase{"QuoteAndBackslash", "\"\\", R"("\"\\")"},
                      QuoteCase{"OtherCcAsCodePoint", "\x01\x1f\x7f", R"("\u{1}\u{1f}\u{7f}")"},
                      QuoteCase{"C1Control", "\u0085", R"("\u{85}")"},
                      QuoteCase{"NoBreakSpaceIsZs", "a\u00a0b", R"("a\u{a0}b")"},
                      QuoteCase{"IdeographicSpaceIsZs", "\u3000", R"("\u{3000}")"},
                      QuoteCase{"ZeroWidthSpaceIsCf", "\u200b", R"("\u{200b}")"},
                      QuoteCase{"ByteOrderMarkIsCf", "\ufeff", R"("\u{feff}")"},
                      QuoteCase{"LineSeparatorIsZl", "\u2028", R"("\u{2028}")"},
                      QuoteCase{"ParagraphSeparatorIsZp", "\u2029", R"("\u{2029}")"},
                      QuoteCase{"PrivateUseIsCo", "\ue000\U000F0000", R"("\u{e000}\u{f0000}")"},
                      QuoteCase{"UnassignedIsCn", "\u0378\U0010FFFF", R"("\u{378}\u{10ffff}")"},
                      QuoteCase{"CombiningAcuteIsGraphemeExtend", "e\u0301", R"("e\u{301}")"},
                      QuoteCase{"VariationSelectorIsGraphemeExtend", "\u2764\ufe0f",
                                "\"\u2764\\u{fe0f}\""},
                      QuoteCase{"PrecomposedAndSymbolsUnchanged", "été «ça» €\U0001F600",
                                "\"été «ça» €\U0001F600\""},
                      QuoteCase{"CombiningMarkThatIsNotExtendUnchanged", "\u0903", "\"\u0903\""},
                      QuoteCase{"StrayBytes", "\xff\x80", R"("\xff\x80")"},
                      QuoteCase{"ReplacementCharacterItself", "a\xef\xbf\xbd", "\"a\xef\xbf\xbd\""},
                      QuoteCase{"EncodedSurrogate", "\xed\xa0\x80", R"("\xed\xa0\x80")"},
                      QuoteCase{"Overlong", "\xc0\xaf", R"("\xc0\xaf")"},
                      QuoteCase{"TruncatedThenAscii", "\xe2\x82z", R"("\xe2\x82z")"},
                      QuoteCase{"AboveUnicode", "\xf4\x90\x80\x80", R"("\xf4\x90\x80\x80")"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace morvex
