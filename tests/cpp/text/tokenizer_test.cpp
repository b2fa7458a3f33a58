// The tokenizer: worked examples, every cell of its table, class edges, ill-formed UTF-8.
#include "core/text/tokenizer.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "core/text/char_class.hpp"
#include "core/text/utf8_decoder.hpp"

namespace morvex {
namespace {

using Tokens = std::vector<std::string>;

Tokens tokens_of(std::string_view text) {
  const TokenList list = tokenize(text);
  Tokens tokens;
  for (std::size_t i = 0; i < list.size(); ++i) {
    tokens.emplace_back(list[i]);
  }
  return tokens;
}

struct Example {
  const char* name;
  std::string_view text;
  Tokens expected;
};

void PrintTo(const Example& example, std::ostream* out) { *out << example.name; }

class TokenizeExample : public ::testing::TestWithParam<Example> {};

TEST_P(TokenizeExample, GivesTheTokens) {
  EXPECT_EQ(tokens_of(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Examples, TokenizeExample,
    ::testing::Values(
        Example{"Sentence", "Bonjour, le monde! ", {"Bonjour", ",", "le", "monde", "!"}},
        Example{"LastTokenKept", "Bonjour, le monde!", {"Bonjour", ",", "le", "monde", "!"}},
        Example{"SingleWord", "Bonjour", {"Bonjour"}}, Example{"StopAtEnd", "Oui !", {"Oui", "!"}},
        Example{"StopThenSpace", "Oui ! ", {"Oui", "!"}},
        Example{"Elisions",
                "C'est l'été, n'est-ce pas ? ",
                {"C'", "est", "l'", "été", ",", "n'", "est-ce", "pas", "?"}},
        Example{"StopRuns", "Quoi?! Non... ", {"Quoi", "?!", "Non", "..."}},
        Example{"Abbreviation", "M. Dupont ", {"M", ".", "Dupont"}},
        Example{"DecimalComma", "3,5 km ", {"3", ",", "5", "km"}},
        Example{"NoEmptyToken", "«Bonjour». ", {"«", "Bonjour", "»", "."}},
        Example{"Parentheses", "(fin.) ", {"(fin", ".)"}},
        Example{"EnDash", "a – b ", {"a", "–", "b"}}, Example{"HyphenMinus", "a - b ", {"a", "-b"}},
        Example{"CurlyApostrophe", "aujourd’hui ", {"aujourd’", "hui"}}, Example{"Empty", "", {}},
        Example{"WhiteSpaceOnly", " \t\n\r\v\f\u00a0\u3000", {}},
        Example{"PendingOtherSurvivesSeparator", "- , a ", {",", "-a"}},
        Example{"PendingEmojiJoinsStop", "Salut 😀 ! ", {"Salut", "😀!"}},
        Example{"AsciiQuotesStayOn", "\"Bonjour\" ", {"\"Bonjour\""}},
        Example{"PendingOtherAtEnd", "a -", {"a", "-"}}, Example{"ApostropheAtEnd", "l'", {"l'"}},
        Example{"LoneApostrophe", "'", {"'"}},
        Example{"SuperscriptAndFraction", "x² ½kg ", {"x²", "½kg"}},
        Example{"MathLetters", "𝐀𝐁 ", {"𝐀𝐁"}},
        Example{"SingleQuotationMarkIsOther", "‘a’ ", {"‘a’"}},
        Example{"EmDashIsOther", "a — b ", {"a", "—b"}},
        Example{"EmbeddedNul", std::string_view("a\0b", 3), {std::string("a\0b", 3)}}),
    [](const auto& info) { return std::string(info.param.name); });

// One cell of the table: from the state and pending token that `prefix` leaves,
// one character of a class leads to `closed` tokens, a `pending` token and a
// state `next`. Cells are checked three ways: at the end of the text (the
// pending token comes out), and with a probe after the character, "." or " z",
// which together tell the four states apart:
//   "."  joins the pending token in Space and Stop, and stands alone in Word and Mark;
//   " z" joins it (dropping the blank) in Space and Mark, and stands alone in Word and Stop.
enum class Next { kSpace, kWord, kStop, kMark };

struct CellCase {
  const char* name;
  std::string_view text;  // prefix and the character
  Tokens closed;
  std::string pending;
  Next next;
};

Tokens with_pending(Tokens tokens, const std::string& pending, std::string_view probe,
                    bool probe_joins) {
  if (probe_joins) {
    tokens.push_back(pending + std::string(probe));
    return tokens;
  }
  if (!pending.empty()) {
    tokens.push_back(pending);
  }
  if (!probe.empty()) {
    tokens.emplace_back(probe);
  }
  return tokens;
}

void PrintTo(const CellCase& cell, std::ostream* out) { *out << cell.name; }

class TokenizerCell : public ::testing::TestWithParam<CellCase> {};

TEST_P(TokenizerCell, ActsAndMovesOn) {
  const CellCase& c = GetParam();
  const std::string text(c.text);
  EXPECT_EQ(tokens_of(text), with_pending(c.closed, c.pending, "", false)) << "at the end";
  const bool stop_joins = c.next == Next::kSpace || c.next == Next::kStop;
  EXPECT_EQ(tokens_of(text + "."), with_pending(c.closed, c.pending, ".", stop_joins))
      << "probed with a stop mark";
  const bool word_joins = c.next == Next::kSpace || c.next == Next::kMark;
  EXPECT_EQ(tokens_of(text + " z"), with_pending(c.closed, c.pending, "z", word_joins))
      << "probed with a blank and a word character";
}

// Space is entered with "(" pending, Word with "ab", Stop with "!", Mark with "'".
INSTANTIATE_TEST_SUITE_P(
    Table, TokenizerCell,
    ::testing::Values(
        CellCase{"SpaceWordChar", "(a", {}, "(a", Next::kWord},
        CellCase{"SpaceBlank", "( ", {}, "(", Next::kSpace},
        CellCase{"SpaceStopMark", "(!", {}, "(!", Next::kStop},
        CellCase{"SpaceSeparator", "(,", {","}, "(", Next::kMark},
        CellCase{"SpaceApostrophe", "('", {}, "('", Next::kMark},
        CellCase{"SpaceOther", "(-", {}, "(-", Next::kSpace},
        CellCase{"SpaceAtStart", "a", {}, "a", Next::kWord},
        CellCase{"WordWordChar", "abé", {}, "abé", Next::kWord},
        CellCase{"WordBlank", "ab\u2009", {"ab"}, "", Next::kSpace},
        CellCase{"WordStopMark", "ab?", {"ab"}, "?", Next::kStop},
        CellCase{"WordSeparator", "ab«", {"ab", "«"}, "", Next::kMark},
        CellCase{"WordApostrophe", "ab’", {"ab’"}, "", Next::kMark},
        CellCase{"WordOther", "ab)", {}, "ab)", Next::kWord},
        CellCase{"StopWordChar", "!a", {"!"}, "a", Next::kWord},
        CellCase{"StopBlank", "!\n", {"!"}, "", Next::kSpace},
        CellCase{"StopStopMark", "!?", {}, "!?", Next::kStop},
        CellCase{"StopSeparator", "!;", {"!", ";"}, "", Next::kMark},
        CellCase{"StopApostrophe", "!'", {"!"}, "'", Next::kMark},
        CellCase{"StopOther", "!…", {}, "!…", Next::kStop},
        CellCase{"MarkWordChar", "'a", {}, "'a", Next::kWord},
        CellCase{"MarkBlank", "' ", {}, "'", Next::kSpace},
        CellCase{"MarkStopMark", "'!", {"'"}, "!", Next::kStop},
        CellCase{"MarkSeparator", "'–", {"–"}, "'", Next::kMark},
        CellCase{"MarkApostrophe", "''", {}, "''", Next::kMark},
        CellCase{"MarkOther", "'\"", {}, "'\"", Next::kMark},
        // Nothing pending in Mark: the stop mark closes an empty token, which is left out.
        CellCase{"MarkStopMarkAfterSeparator", "a,.", {"a", ","}, ".", Next::kStop},
        CellCase{"MarkSeparatorAfterSeparator", "a,:", {"a", ",", ":"}, "", Next::kMark}),
    [](const auto& info) { return std::string(info.param.name); });

struct IllFormedText {
  const char* name;
  std::string_view text;
  Tokens expected;
};

void PrintTo(const IllFormedText& text, std::ostream* out) { *out << text.name; }

class TokenizeIllFormed : public ::testing::TestWithParam<IllFormedText> {};

TEST_P(TokenizeIllFormed, ReadsAsReplacementCharacters) {
  EXPECT_EQ(tokens_of(GetParam().text), GetParam().expected);
}

// U+FFFD is an Other character: it joins the token around it.
INSTANTIATE_TEST_SUITE_P(
    Utf8, TokenizeIllFormed,
    ::testing::Values(IllFormedText{"StrayContinuationInWord",
                                    "a\x80"
                                    "b",
                                    {"a\uFFFDb"}},
                      IllFormedText{"CutAtTheEnd", "ab \xE2\x80", {"ab", "\uFFFD"}},
                      IllFormedText{"CutBeforeWord",
                                    "\xE2\x80"
                                    "a",
                                    {"\uFFFDa"}},
                      IllFormedText{"Overlong", "\xC0\xAF", {"\uFFFD\uFFFD"}},
                      IllFormedText{"Surrogate", "\xED\xA0\x80 ", {"\uFFFD\uFFFD\uFFFD"}},
                      IllFormedText{
                          "AboveMaximum", "x\xF4\x90\x80\x80", {"x\uFFFD\uFFFD\uFFFD\uFFFD"}},
                      IllFormedText{"FourByteCut", "\xF0\x9F\x98", {"\uFFFD"}},
                      IllFormedText{"WellFormedAtTheEnd", "l\xE2\x80\x99", {"l’"}},
                      IllFormedText{"BeforeSeparator", "\xFF,", {",", "\uFFFD"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Tokenize, IllFormedTextLongerThanItsBytesFits) {
  // Each stray byte becomes three: the output outgrows the text it came from.
  const std::string text = "a" + std::string(1000, '\x80') + " b";
  std::string expected = "a";
  for (int i = 0; i < 1000; ++i) {
    expected += "\uFFFD";
  }
  EXPECT_EQ(tokens_of(text), (Tokens{expected, "b"}));
}

// A straightforward transducer over separate strings: the same table, none of
// the in-place buffer handling.
Tokens reference_tokens(std::string_view text) {
  enum { kSpace, kWord, kStop, kMark } state = kSpace;
  Tokens tokens;
  std::string pending;
  const auto close = [&] {
    if (!pending.empty()) {
      tokens.push_back(pending);
    }
    pending.clear();
  };
  for (std::size_t i = 0; i < text.size();) {
    const DecodedChar d = decode_utf8(text.data() + i, text.data() + text.size());
    const std::string ch =
        d.code_point == kReplacementCharacter ? "\uFFFD" : std::string(text.substr(i, d.length));
    i += d.length;
    switch (classify(d.code_point)) {
      case CharClass::kWordChar:
        if (state == kStop) close();
        pending += ch;
        state = kWord;
        break;
      case CharClass::kBlank:
        if (state == kWord || state == kStop) close();
        state = kSpace;
        break;
      case CharClass::kStopMark:
        if (state == kWord || state == kMark) close();
        pending += ch;
        state = kStop;
        break;
      case CharClass::kSeparator:
        if (state == kWord || state == kStop) close();
        tokens.push_back(ch);
        state = kMark;
        break;
      case CharClass::kApostrophe:
        if (state == kStop) close();
        pending += ch;
        if (state == kWord) close();
        state = kMark;
        break;
      case CharClass::kOther:
        pending += ch;
        break;
    }
  }
  close();
  return tokens;
}

TEST(Tokenize, AgreesWithAPlainTransducerOnRandomTexts) {
  // Long runs of letters too, so that words cross the eight-byte chunks and the
  // sixteen-byte blocks the fast path reads and copies.
  const std::string_view pieces[] = {"a", "é", "𝐀",    " ",        "\u00a0",  "!",
                                     ".", ",", "«",    "–",        "'",       "’",
                                     "-", "😀", "\x80", "\xE2\x80", "Bonjour", "x0123456789"};
  std::mt19937 random(20240501);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
  std::uniform_int_distribution<int> length(0, 40);
  for (int round = 0; round < 5000; ++round) {
    std::string text;
    for (int n = length(random); n > 0; --n) {
      text += pieces[pick(random)];
    }
    ASSERT_EQ(tokens_of(text), reference_tokens(text)) << "text: " << text;
  }
}

TEST(Tokenize, TokensStayValidAfterTheListMoves) {
  TokenList list = tokenize("Il pleut, dit-elle. ");
  const TokenList moved = std::move(list);
  ASSERT_EQ(moved.size(), 5u);
  EXPECT_EQ(moved[0], "Il");
  EXPECT_EQ(moved[4], ".");
}

}  // namespace
}  // namespace morvex
