// Tests of the split of the rule dictionary into label and pattern rules.
#include "core/engine/rule_classification.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/captured_fd.hpp"

namespace morvex {
namespace {

using test_support::CapturedFd;
using test_support::split_lines;

// pieces is the expected count of separator-split pieces, empty pieces included, so it is always
// one more than the number of '+' in key.
struct PieceCase {
  std::string key;
  std::uint64_t pieces;
};

class PieceCountTest : public ::testing::TestWithParam<PieceCase> {};

TEST_P(PieceCountTest, CountsEmptyPiecesToo) {
  EXPECT_EQ(piece_count(GetParam().key), GetParam().pieces);
}

// A key with no separator is one piece even when empty; "+++" splits into four empty pieces.
INSTANTIATE_TEST_SUITE_P(Keys, PieceCountTest,
                         ::testing::Values(PieceCase{"", 1}, PieceCase{"le", 1},
                                           PieceCase{"DET+N", 2}, PieceCase{"+", 2},
                                           PieceCase{"a+", 2}, PieceCase{"+a", 2},
                                           PieceCase{"a++b", 3}, PieceCase{"+++", 4}));

// label_keys and pattern_keys are the expected keys of each table, already sorted.
// max_pattern_length is the largest piece count among pattern keys, and 1 when there are none, as
// the Empty and LabelsOnly rows show. lines holds one "key : value" line per label rule.
struct ClassifyCase {
  const char* name;
  RuleMap rules;
  std::vector<std::string> label_keys;
  std::vector<std::string> pattern_keys;
  std::uint64_t max_pattern_length;
  std::vector<std::string> lines;  // in any order
};

// The rule map has buckets and no fixed iteration order, so keys are sorted before being compared
// with the expected lists.
std::vector<std::string> sorted_keys(const RuleMap& map) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : map) {
    keys.push_back(key);
  }
  std::sort(keys.begin(), keys.end());
  return keys;
}

class ClassifyRulesTest : public ::testing::TestWithParam<ClassifyCase> {};

TEST_P(ClassifyRulesTest, SortsRulesAndPrintsEachLabelRule) {
  const ClassifyCase& c = GetParam();
  CapturedFd capture;
  // The test works on a copy so that c.rules stays available for checking each rule's value
  // afterwards. The moved-from copy must come back empty.
  RuleMap rules = c.rules;
  DiagnosticOutput out(capture.fd());
  Result<RuleTables> tables = classify_rules(std::move(rules), out);
  ASSERT_TRUE(tables);
  ASSERT_TRUE(out.finish());
  EXPECT_TRUE(rules.empty());
  EXPECT_EQ(sorted_keys(tables.value().label_rules), c.label_keys);
  EXPECT_EQ(sorted_keys(tables.value().pattern_rules), c.pattern_keys);
  EXPECT_EQ(tables.value().max_pattern_length, c.max_pattern_length);
  // Each rule must land in the table picked by its key's piece count, with its value unchanged.
  for (const auto& [key, value] : c.rules) {
    const RuleMap& table =
        piece_count(key) == 1 ? tables.value().label_rules : tables.value().pattern_rules;
    ASSERT_TRUE(table.contains(key)) << key;
    EXPECT_EQ(table.find(key)->second, value);
  }
  std::vector<std::string> printed = split_lines(capture.contents());
  std::vector<std::string> expected = c.lines;
  // Label lines may print in any order, so both sides are sorted before comparison.
  std::sort(printed.begin(), printed.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(printed, expected);
}

// The "" key prints as " : VIDE". "x" is a label rule even though its value "a+b" holds the
// separator, because only the key's pieces decide. "+" is a two-piece pattern, and "a++b" sets the
// maximum to 3.
INSTANTIATE_TEST_SUITE_P(
    Rulesets, ClassifyRulesTest,
    ::testing::Values(
        ClassifyCase{"Empty", {}, {}, {}, 1, {}},
        ClassifyCase{"LabelsOnly",
                     {{"le", "DET"}, {"chat", "N"}, {"", "VIDE"}},
                     {"", "chat", "le"},
                     {},
                     1,
                     {"le : DET", "chat : N", " : VIDE"}},
        ClassifyCase{"ThreeLabelsTwoPatterns",
                     {{"le", "DET"}, {"chat", "N"}, {"dort", "V"}, {"DET+N", "GN"}, {"X+Y+Z", "W"}},
                     {"chat", "dort", "le"},
                     {"DET+N", "X+Y+Z"},
                     3,
                     {"le : DET", "chat : N", "dort : V"}},
        ClassifyCase{"SeparatorOnlyKeys",
                     {{"+", "P"}, {"a++b", "Q"}, {"x", "a+b"}},
                     {"x"},
                     {"+", "a++b"},
                     3,
                     {"x : a+b"}},
        ClassifyCase{"OnePattern", {{"DET+N", "GN"}}, {}, {"DET+N"}, 2, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Ten thousand label lines are enough that writing to the invalid descriptor -1 fails inside
// classify_rules itself, so the error must come back from it rather than from finish.
TEST(ClassifyRulesTest, FailsWhenALabelLineCannotBePrinted) {
  RuleMap rules;
  for (int k = 0; k < 10000; ++k) {
    rules.emplace("mot" + std::to_string(k), "NOM");
  }
  DiagnosticOutput out(-1);
  Result<RuleTables> tables = classify_rules(std::move(rules), out);
  ASSERT_FALSE(tables);
  EXPECT_EQ(tables.error().message(), "failed printing to stdout: Bad file descriptor");
}

}  // namespace
}  // namespace morvex
