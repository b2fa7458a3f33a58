// Tests of the CoNLL columns and JSON Lines written from one run of the pipeline.
#include "core/analysis/chunk_writer.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/pipeline/pipeline.hpp"
#include "support/padded_copy.hpp"

namespace morvex {
namespace {

using test_support::text_list_of;

// One run's analysis, kept with what it borrows. Its columns are written
// twice, with the labels the engine found and with the labels looked up
// again, which must agree.
class Analysed {
 public:
  // Runs the pipeline with matches and leaf labels and without XML, on rules_, which is built from
  // `rules` and kept because the written text borrows its label and pattern rules.
  Analysed(const std::vector<std::string>& tokens, RuleMap rules) : rules_(std::move(rules)) {
    PipelineRequest request;
    request.matches = true;
    request.leaf_labels = true;
    request.xml = PipelineRequest::Xml::kNone;
    auto ran = run_pipeline(text_list_of(tokens), rules_, request);
    EXPECT_TRUE(ran);
    result_ = std::move(ran).value();
  }

  std::string conll() const {
    // The engine gives one leaf label per token of level 0.
    EXPECT_EQ(result_.leaf_labels.size(), result_.tree.level_size(0));
    // The prefix checks that append_conll appends to `out` instead of replacing it, and lets an
    // empty run be told from a failed one.
    std::string out = "kept|";
    append_conll(text(), out);
    AnalysedText looked_up = text();
    // With the leaf labels empty, append_conll looks each label up in the rules itself; both
    // writes must give the same text.
    looked_up.leaf_labels = {};
    std::string again = "kept|";
    append_conll(looked_up, again);
    EXPECT_EQ(out, again);
    return out;
  }

  std::string jsonl(std::optional<std::string_view> source) const {
    std::string out;
    append_jsonl(text(), source, out);
    return out;
  }

 private:
  // The AnalysedText borrows from result_ and rules_, so it is only valid while this object lives.
  AnalysedText text() const {
    return AnalysedText{result_.tree, result_.matches, rules_.label_rules(), rules_.pattern_rules(),
                        result_.leaf_labels};
  }

  PreparedRules rules_;
  PipelineResult result_;
};

// The longest key sets the window: two labels.
const RuleMap kGrammar = {{"le", "DET"},   {"chat", "N"}, {"tapis", "N"},
                          {"sur", "P"},    {"dort", "V"}, {".", "PONCT"},
                          {"DET+N", "GN"}, {"+", "X"},    {"++", "long"}};

// Step 1 groups each DET N pair under GN, so each pair reads B-GN then I-GN; tokens outside a
// group get O.
TEST(ChunkWriter, ConllTagsStepOneGroupsAfterWhatTheStringHeld) {
  const Analysed analysed({"le", "chat", "dort", "sur", "le", "tapis", "."}, kGrammar);
  EXPECT_EQ(analysed.conll(),
            "kept|le DET B-GN\nchat N I-GN\ndort V O\nsur P O\nle DET B-GN\ntapis N I-GN\n"
            ". PONCT O\n\n");
}

// No tokens give no lines, not even the blank line that ends a sentence, and no JSON records.
TEST(ChunkWriter, NoTokensWriteNothing) {
  const Analysed analysed({}, kGrammar);
  EXPECT_EQ(analysed.conll(), "kept|");
  EXPECT_EQ(analysed.jsonl("s"), "");
}

struct FieldCase {
  std::string token;
  std::string field;
};

class ConllField : public testing::TestWithParam<FieldCase> {};

// The one token has no label, so its line is the escaped token, "_" for the label and O.
TEST_P(ConllField, IsEscapedAsThePythonFormattingEscapesIt) {
  const FieldCase& field = GetParam();
  const Analysed analysed({field.token}, {{"x", "y"}});
  EXPECT_EQ(analysed.conll(), "kept|" + field.field + " _ O\n\n");
}

// An empty field becomes "_" and a lone "_" becomes "%5F" so they cannot be confused, while "__"
// stays; an escaped character is written byte by byte as %XX, and of two characters side by side
// the first may be escaped while the second stays raw.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConllField,
    testing::Values(FieldCase{"", "_"}, FieldCase{"_", "%5F"}, FieldCase{"__", "__"},
                    FieldCase{"100%", "100%25"}, FieldCase{"a b\tc", "a%20b%09c"},
                    FieldCase{"\x1c\x1f", "%1C%1F"}, FieldCase{"\x1b\x7f", "\x1b\x7f"},
                    FieldCase{"a\xc2\xa0"
                              "b",
                              "a%C2%A0b"},
                    FieldCase{"\xc2\x85", "%C2%85"}, FieldCase{"\xc2\xab", "\xc2\xab"},
                    FieldCase{"\xe1\x9a\x80", "%E1%9A%80"},
                    FieldCase{"\xe2\x80\x8a\xe2\x80\x8b", "%E2%80%8A\xe2\x80\x8b"},
                    FieldCase{"\xe2\x80\xa8\xe2\x80\xa9\xe2\x80\xaf",
                              "%E2%80%A8%E2%80%A9%E2%80%AF"},
                    FieldCase{"\xe2\x80\x99", "\xe2\x80\x99"},
                    FieldCase{"\xe2\x81\x9f", "%E2%81%9F"},
                    FieldCase{"\xe3\x80\x80\xe3\x80\x81", "%E3%80%80\xe3\x80\x81"}));

// Tokens are read a word at a time and copied in blocks: a byte to escape at
// any place of a token of any size is found, and neither the bytes of the
// token after it (all to escape here) nor those of a block copy leak.
TEST(ChunkWriter, EveryPlaceOfATokenOfAnySizeIsChecked) {
  std::vector<std::string> tokens;
  std::string expected = "kept|";
  // Sizes 1 to 40 give tokens shorter and longer than a word or a block; each position is replaced
  // in turn by "%", a two-byte character and a space.
  for (std::size_t size = 1; size <= 40; ++size) {
    const std::string plain(size, 'a');
    tokens.push_back(plain);
    expected += plain + " _ O\n";
    for (std::size_t at = 0; at < size; ++at) {
      for (const std::string_view escaped : {"%", "\xc2\xa0", " "}) {
        const std::string_view field = escaped == "%" ? "%25" : escaped == " " ? "%20" : "%C2%A0";
        tokens.push_back(plain.substr(0, at) + std::string(escaped) + plain.substr(at + 1));
        expected += plain.substr(0, at) + std::string(field) + plain.substr(at + 1) + " _ O\n";
      }
    }
    // A token made only of "%" follows, expected as one "%25" per byte.
    tokens.push_back(std::string(size, '%'));
    for (std::size_t k = 0; k < size; ++k) {
      expected += "%25";
    }
    expected += " _ O\n";
  }
  // None of these tokens has a label, so every line ends in " _ O".
  const Analysed analysed(tokens, {{"x", "y"}});
  EXPECT_EQ(analysed.conll(), expected + "\n");
}

TEST(ChunkWriter, LabelsAndNamesAreEscapedLikeTokens) {
  // The labels "_" and "a b" are escaped as tokens are; the pattern's empty name is written "_" in
  // the tag, as an empty field is.
  const Analysed analysed({"w", "v"}, {{"w", "_"}, {"v", "a b"}, {"_+a b", ""}, {"++", "z"}});
  EXPECT_EQ(analysed.conll(), "kept|w %5F B-_\nv a%20b I-_\n\n");
}

TEST(ChunkWriter, LongTokensAreWrittenLikeShortOnes) {
  const std::string long_token = "un mot de plus de seize octets";
  // The thirty-byte token and its label are escaped wholly, and with no pattern rule in play every
  // tag is O.
  const Analysed analysed({long_token, "w", long_token, "w"},
                          {{long_token, "LONG LABEL"}, {"w", "W"}});
  const std::string line = "un%20mot%20de%20plus%20de%20seize%20octets LONG%20LABEL O\nw W O\n";
  EXPECT_EQ(analysed.conll(), "kept|" + line + line + "\n");
}

// Step 1 records have token spans equal to their node spans; the step 2 record spans nodes 0 to 1
// of level 1, which cover tokens 0 to 5, and its words are null.
TEST(ChunkWriter, JsonLinesCarryEveryStepsGroupsAndTheirTokenSpans) {
  const Analysed analysed({"le", "chat", "dort", "sur", "le", "tapis", "."}, kGrammar);
  EXPECT_EQ(analysed.jsonl("t\"1"),
            "{\"source\": \"t\\\"1\", \"step\": 1, \"first\": 0, \"last\": 1, \"key\": \"DET+N\", "
            "\"name\": \"GN\", \"token_first\": 0, \"token_last\": 1, \"words\": \"le chat\"}\n"
            "{\"source\": \"t\\\"1\", \"step\": 1, \"first\": 4, \"last\": 5, \"key\": \"DET+N\", "
            "\"name\": \"GN\", \"token_first\": 4, \"token_last\": 5, \"words\": \"le tapis\"}\n"
            "{\"source\": \"t\\\"1\", \"step\": 2, \"first\": 0, \"last\": 1, \"key\": \"+\", "
            "\"name\": \"X\", \"token_first\": 0, \"token_last\": 5, \"words\": null}\n");
}

// As with the columns: a byte to escape at any place of a word of any size,
// next to words all to escape, each line read back as JSON.
TEST(ChunkWriter, EveryPlaceOfAWordOfAnySizeIsChecked) {
  std::vector<std::string> tokens;
  for (std::size_t size = 1; size <= 40; ++size) {
    const std::string plain(size, 'a');
    tokens.push_back(plain);
    for (std::size_t at = 0; at < size; ++at) {
      for (const char escaped : {'"', '\\', '\x1f'}) {
        tokens.push_back(plain.substr(0, at) + escaped + plain.substr(at + 1));
      }
    }
    tokens.push_back(std::string(size, '"'));
  }
  // Two tokens of three fall in a group: each token three times over.
  std::vector<std::string> tripled;
  for (const std::string& token : tokens) {
    tripled.insert(tripled.end(), 3, token);
  }
  const Analysed analysed(tripled, {{"+", "G"}, {"++", "H"}});
  const std::string lines = analysed.jsonl(std::nullopt);
  std::set<std::string> words_read;
  // Each line is parsed as JSON; only step 1 records are checked, their words set against the
  // tokens first to last joined by spaces.
  for (std::size_t start = 0; start < lines.size();) {
    const std::size_t end = lines.find('\n', start);
    const nlohmann::json record = nlohmann::json::parse(lines.substr(start, end - start));
    start = end + 1;
    if (record["step"] != 1) {
      continue;
    }
    std::string words;
    for (std::size_t k = record["first"]; k <= record["last"]; ++k) {
      words += (words.empty() ? "" : " ") + tripled[k];
      words_read.insert(tripled[k]);
    }
    EXPECT_EQ(record["words"], words);
  }
  // Every distinct token must appear in some group's words, so no variant escapes the check.
  EXPECT_EQ(words_read, std::set<std::string>(tokens.begin(), tokens.end()));
}

TEST(ChunkWriter, JsonStringsAreEscapedAsPythonsJsonModuleEscapesThem) {
  const Analysed analysed({"\"\\", "\x01\b\f\n\r\t\x1f\x7f\xc3\xa9"},
                          {{"+", "\xe2\x80\xa8"}, {"++", "z"}});
  EXPECT_EQ(analysed.jsonl(std::nullopt),
            "{\"source\": null, \"step\": 1, \"first\": 0, \"last\": 1, \"key\": \"+\", \"name\": "
            "\"\xe2\x80\xa8\", \"token_first\": 0, \"token_last\": 1, \"words\": \"\\\"\\\\ "
            "\\u0001\\b\\f\\n\\r\\t\\u001f\x7f\xc3\xa9\"}\n");
}

}  // namespace
}  // namespace morvex
