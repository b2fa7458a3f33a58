// Tests of the rule engine: worked traces line by line, trees, failures, random invariants.
#include "core/engine/engine.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/engine/match_list_format.hpp"
#include "support/captured_fd.hpp"

namespace morvex {
namespace {

using test_support::CapturedFd;
using test_support::split_lines;

// What one engine call printed and built.
struct EngineRun {
  std::vector<std::string> label_lines;  // sorted: their order is unspecified
  std::vector<std::string> lines;        // everything after the label lines, in order
  std::optional<Tree> tree;
};

std::size_t count_label_rules(const RuleMap& rules) {
  return static_cast<std::size_t>(std::count_if(
      rules.begin(), rules.end(), [](const auto& rule) { return piece_count(rule.first) == 1; }));
}

EngineRun run_and_capture(std::vector<std::string> tokens, RuleMap rules) {
  std::size_t label_count = count_label_rules(rules);
  CapturedFd capture;
  EngineRun result;
  {
    DiagnosticOutput out(capture.fd());
    Result<Tree> tree = run_engine(std::move(tokens), std::move(rules), out);
    EXPECT_TRUE(tree);
    EXPECT_TRUE(out.finish());
    if (tree) {
      result.tree.emplace(std::move(tree).value());
    }
  }
  const std::vector<std::string> all = split_lines(capture.contents());
  EXPECT_GE(all.size(), label_count);
  label_count = std::min(label_count, all.size());
  const auto split = all.begin() + static_cast<std::ptrdiff_t>(label_count);
  result.label_lines.assign(all.begin(), split);
  std::sort(result.label_lines.begin(), result.label_lines.end());
  result.lines.assign(split, all.end());
  return result;
}

// A node as the expectations write it: its text and its children.
struct Shape {
  std::string data;
  std::vector<std::uint64_t> children;
  bool operator==(const Shape&) const = default;
};

std::vector<std::vector<Shape>> shapes_of(const Tree& tree) {
  std::vector<std::vector<Shape>> shapes;
  for (const Level& level : tree.levels()) {
    shapes.emplace_back();
    for (const Node& node : level) {
      shapes.back().push_back(Shape{node.data, node.children});
    }
  }
  return shapes;
}

// The coordinates every node must carry: its level's number and its position.
void expect_coordinates(const Tree& tree) {
  for (std::size_t l = 0; l < tree.levels().size(); ++l) {
    for (std::size_t k = 0; k < tree.levels()[l].size(); ++k) {
      EXPECT_EQ(tree.levels()[l][k].level, l);
      EXPECT_EQ(tree.levels()[l][k].index, k);
    }
  }
}

std::vector<Shape> leaves(std::initializer_list<const char*> texts) {
  std::vector<Shape> shapes;
  for (const char* text : texts) {
    shapes.push_back(Shape{text, {}});
  }
  return shapes;
}

struct TraceCase {
  const char* name;
  std::vector<std::string> tokens;
  RuleMap rules;
  std::vector<std::string> label_lines;  // sorted
  std::vector<std::string> lines;
  std::vector<std::vector<Shape>> levels;
};

class EngineTraceTest : public ::testing::TestWithParam<TraceCase> {};

TEST_P(EngineTraceTest, PrintsTheTraceAndBuildsTheTree) {
  const TraceCase& c = GetParam();
  const EngineRun result = run_and_capture(c.tokens, c.rules);
  EXPECT_EQ(result.label_lines, c.label_lines);
  EXPECT_EQ(result.lines, c.lines);
  ASSERT_TRUE(result.tree.has_value());
  EXPECT_EQ(shapes_of(*result.tree), c.levels);
  expect_coordinates(*result.tree);
}

const Shape kEmptyStep{"0", {}};

INSTANTIATE_TEST_SUITE_P(
    WorkedExamples, EngineTraceTest,
    ::testing::Values(
        TraceCase{"NoTokensNoRules", {}, {}, {}, {"[]"}, {{}, {kEmptyStep}}},
        TraceCase{"LabelRulesOnly",
                  {"le", "chat"},
                  {{"le", "DET"}, {"chat", "N"}},
                  {"chat : N", "le : DET"},
                  {"[]"},
                  {leaves({"le", "chat"}), {kEmptyStep}}},
        TraceCase{"TwoPieceRuleSeesOneLabelWindows",
                  {"le", "chat", "dort"},
                  {{"le", "DET"}, {"chat", "N"}, {"DET+N", "GN"}},
                  {"chat : N", "le : DET"},
                  {"lower : 0 ; upper : 1 ; len : 3", "DET", "lower : 1 ; upper : 2 ; len : 3", "N",
                   "lower : 2 ; upper : 3 ; len : 3", "", "[]"},
                  {leaves({"le", "chat", "dort"}), {kEmptyStep}}},
        TraceCase{
            "ThreePieceRuleLetsDetNMatch",
            {"le", "chat", "dort"},
            {{"le", "DET"}, {"chat", "N"}, {"DET+N", "GN"}, {"X+Y+Z", "W"}},
            {"chat : N", "le : DET"},
            {"lower : 0 ; upper : 2 ; len : 3", "DET+N", "lower : 2 ; upper : 3 ; len : 3", "",
             "lower : 3 ; upper : 5 ; len : 3", "lower : 4 ; upper : 6 ; len : 3", "[\"DET+N\"]"},
            {leaves({"le", "chat", "dort"}), {Shape{"DET+N", {0}}}}},
        TraceCase{
            "LabelHoldingSeparatorMatchesAlone",
            {"x", "x", "x", "x"},
            {{"x", "a+b"}, {"a+b", "Q"}},
            {"x : a+b"},
            {"lower : 0 ; upper : 1 ; len : 4", "a+b", "lower : 2 ; upper : 3 ; len : 4", "a+b",
             "lower : 4 ; upper : 5 ; len : 4", "lower : 5 ; upper : 6 ; len : 4",
             "[\"a+b\", \"a+b\"]", "lower : 0 ; upper : 1 ; len : 2", "",
             "lower : 1 ; upper : 2 ; len : 2", "", "[]"},
            {leaves({"x", "x", "x", "x"}), {Shape{"a+b", {0}}, Shape{"a+b", {1}}}, {kEmptyStep}}},
        TraceCase{"SingleNodeTriesOneWindow",
                  {"le"},
                  {{"le", "DET"}, {"DET+N", "GN"}},
                  {"le : DET"},
                  {"lower : 0 ; upper : 1 ; len : 1", "DET", "[]"},
                  {leaves({"le"}), {kEmptyStep}}},
        TraceCase{"SeparatorOnlyKeysMatchEmptyLabelsForSeveralSteps",
                  {"w", "w", "w", "w", "w", "w", "w", "w"},
                  {{"+", "A"}, {"++", "B"}},
                  {},
                  {"lower : 0 ; upper : 2 ; len : 8",
                   "+",
                   "lower : 2 ; upper : 3 ; len : 8",
                   "",
                   "lower : 3 ; upper : 5 ; len : 8",
                   "+",
                   "lower : 5 ; upper : 6 ; len : 8",
                   "",
                   "lower : 6 ; upper : 8 ; len : 8",
                   "+",
                   "lower : 8 ; upper : 9 ; len : 8",
                   "lower : 9 ; upper : 11 ; len : 8",
                   "lower : 10 ; upper : 12 ; len : 8",
                   "lower : 11 ; upper : 13 ; len : 8",
                   "lower : 12 ; upper : 14 ; len : 8",
                   "lower : 13 ; upper : 15 ; len : 8",
                   "[\"+\", \"+\", \"+\"]",
                   "lower : 0 ; upper : 2 ; len : 3",
                   "+",
                   "lower : 2 ; upper : 3 ; len : 3",
                   "",
                   "lower : 3 ; upper : 5 ; len : 3",
                   "lower : 4 ; upper : 6 ; len : 3",
                   "[\"+\"]"},
                  {leaves({"w", "w", "w", "w", "w", "w", "w", "w"}),
                   {Shape{"+", {0}}, Shape{"+", {1}}, Shape{"+", {2}}},
                   {Shape{"+", {0}}}}},
        // Window lines are printed raw; only the match list escapes.
        TraceCase{"MatchListEscapesWhatWindowLinesPrintRaw",
                  {"a", ""},
                  {{"a", "p\t\"+q\\"}, {"", "é\u200b"}, {"p\t\"+q\\", "Z"}},
                  {" : é\u200b", "a : p\t\"+q\\"},
                  {"lower : 0 ; upper : 1 ; len : 2", "p\t\"+q\\",
                   "lower : 2 ; upper : 3 ; len : 2", "[\"p\\t\\\"+q\\\\\"]"},
                  {leaves({"a", ""}), {Shape{"p\t\"+q\\", {0}}}}},
        TraceCase{
            "PatternValuesPlayNoPart",
            {"le", "chat", "dort"},
            {{"le", "DET"}, {"chat", "N"}, {"DET+N", ""}, {"X+Y+Z", "DET+N"}},
            {"chat : N", "le : DET"},
            {"lower : 0 ; upper : 2 ; len : 3", "DET+N", "lower : 2 ; upper : 3 ; len : 3", "",
             "lower : 3 ; upper : 5 ; len : 3", "lower : 4 ; upper : 6 ; len : 3", "[\"DET+N\"]"},
            {leaves({"le", "chat", "dort"}), {Shape{"DET+N", {0}}}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EngineFailureTest, StopsWithTheWriteErrorOnceTheBufferSpills) {
  // Thousands of windows overflow the buffer, so the failure surfaces inside
  // the engine rather than at finish.
  std::vector<std::string> tokens(20000, "le");
  RuleMap rules{{"le", "DET"}, {"DET+N", "GN"}};
  DiagnosticOutput out(-1);
  Result<Tree> tree = run_engine(std::move(tokens), std::move(rules), out);
  ASSERT_FALSE(tree);
  EXPECT_EQ(tree.error().kind(), ErrorKind::kFatal);
  EXPECT_EQ(tree.error().message(), "failed printing to stdout: Bad file descriptor");
}

TEST(EngineFailureTest, ShortOutputFailsAtFinish) {
  const int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  {
    DiagnosticOutput out(fd);
    Result<Tree> tree = run_engine({"le"}, RuleMap{{"le", "DET"}}, out);
    ASSERT_TRUE(tree);
    Status<> finished = out.finish();
    ASSERT_FALSE(finished);
    EXPECT_EQ(finished.error().message(), "failed printing to stdout: No space left on device");
  }
  ::close(fd);
}

// Random inputs, checked by expect_trace_agrees.
class EngineInvariantTest : public ::testing::TestWithParam<std::uint64_t> {};

std::string pick(std::mt19937_64& rng, const std::vector<std::string>& choices) {
  return choices[std::uniform_int_distribution<std::size_t>(0, choices.size() - 1)(rng)];
}

std::string join(const std::vector<std::string>& labels, std::size_t lower, std::size_t upper) {
  std::string joined;
  for (std::size_t k = lower; k < upper; ++k) {
    joined += (k > lower ? "+" : "") + labels[k];
  }
  return joined;
}

std::string match_list(const Level& level) {
  std::string line = "[";
  for (std::size_t m = 0; m < level.size(); ++m) {
    if (m > 0) {
      line += ", ";
    }
    append_quoted(level[m].data, line);
  }
  return line + "]";
}

// Runs the engine on `tokens` and `rules`, reads the trace back and checks
// every claim it makes against the tree, together with the tree's invariants.
void expect_trace_agrees(const std::vector<std::string>& tokens, const RuleMap& rules) {
  RuleMap label_rules;
  std::vector<std::string> label_lines;
  for (const auto& [key, value] : rules) {
    if (piece_count(key) == 1) {
      label_rules.emplace(key, value);
      label_lines.push_back(key + " : " + value);
    }
  }
  std::sort(label_lines.begin(), label_lines.end());

  const EngineRun result = run_and_capture(tokens, rules);
  ASSERT_TRUE(result.tree.has_value());
  const std::vector<Level>& levels = result.tree->levels();
  EXPECT_EQ(result.label_lines, label_lines);

  ASSERT_GE(levels.size(), 2u);
  expect_coordinates(*result.tree);
  ASSERT_EQ(levels[0].size(), tokens.size());
  for (std::size_t p = 0; p < tokens.size(); ++p) {
    EXPECT_EQ(levels[0][p].data, tokens[p]);
    EXPECT_TRUE(levels[0][p].children.empty());
  }
  EXPECT_EQ(levels.back().size(), 1u);

  std::size_t line = 0;
  for (std::size_t l = 1; l < levels.size(); ++l) {
    const Level& below = levels[l - 1];
    const Level& level = levels[l];
    const bool empty_step = level.size() == 1 && level[0].data == "0" && level[0].children.empty();
    if (l + 1 < levels.size()) {
      EXPECT_GE(level.size(), 2u);
      EXPECT_LE(level.size(), (below.size() + 1) / 2);
    }
    std::vector<std::string> found;
    if (!empty_step) {
      for (std::size_t m = 0; m < level.size(); ++m) {
        ASSERT_EQ(level[m].children, std::vector<std::uint64_t>{m});
        ASSERT_LT(m, below.size());
        found.push_back(level[m].data);
      }
    }
    // Replay the step's lines: bounds lines, each window line under its
    // bounds, and the windows that are pattern keys are exactly the matches.
    std::vector<std::string> step_labels;
    for (const Node& node : below) {
      const auto rule = label_rules.find(node.data);
      step_labels.push_back(rule == label_rules.end() ? "" : rule->second);
    }
    std::vector<std::string> matched;
    const std::string len_text = " ; len : " + std::to_string(below.size());
    while (line < result.lines.size() && result.lines[line].starts_with("lower : ")) {
      unsigned long long lower = 0, upper = 0, len = 0;
      ASSERT_EQ(std::sscanf(result.lines[line].c_str(), "lower : %llu ; upper : %llu ; len : %llu",
                            &lower, &upper, &len),
                3)
          << result.lines[line];
      ASSERT_EQ(result.lines[line], "lower : " + std::to_string(lower) +
                                        " ; upper : " + std::to_string(upper) + len_text);
      ++line;
      if (upper > below.size()) {
        continue;
      }
      ASSERT_LT(lower, upper);
      ASSERT_LT(line, result.lines.size());
      const std::string window = join(step_labels, lower, upper);
      EXPECT_EQ(result.lines[line], window);
      ++line;
      if (piece_count(window) >= 2 && rules.contains(window)) {
        matched.push_back(window);
      }
    }
    EXPECT_EQ(matched, found);
    ASSERT_LT(line, result.lines.size());
    EXPECT_EQ(result.lines[line], empty_step ? "[]" : match_list(level));
    ++line;
  }
  EXPECT_EQ(line, result.lines.size());

  // The same call again prints the same lines and builds the same tree.
  const EngineRun again = run_and_capture(tokens, rules);
  EXPECT_EQ(again.lines, result.lines);
  ASSERT_TRUE(again.tree.has_value());
  EXPECT_EQ(shapes_of(*again.tree), shapes_of(*result.tree));
}

TEST_P(EngineInvariantTest, TraceAndTreeAgree) {
  std::mt19937_64 rng(GetParam());
  const std::vector<std::string> texts = {"le", "chat", "dort", "", "x", "a+b", "+"};
  const std::vector<std::string> labels = {"DET", "N", "V", "", "a+b", "+", "N+V"};
  const std::vector<std::string> pieces = {"DET", "N", "V", "", "a", "b"};

  std::vector<std::string> tokens(std::uniform_int_distribution<int>(0, 40)(rng));
  for (std::string& token : tokens) {
    token = pick(rng, texts);
  }
  RuleMap rules;
  for (const std::string& text : texts) {
    if (piece_count(text) == 1 && rng() % 3 != 0) {
      rules.insert_or_assign(text, pick(rng, labels));
    }
  }
  const int pattern_count = std::uniform_int_distribution<int>(0, 5)(rng);
  for (int p = 0; p < pattern_count; ++p) {
    const int length = std::uniform_int_distribution<int>(2, 4)(rng);
    std::string key = pick(rng, pieces);
    for (int k = 1; k < length; ++k) {
      key += "+" + pick(rng, pieces);
    }
    rules.insert_or_assign(key, "P" + std::to_string(p));
  }
  expect_trace_agrees(tokens, rules);
}

INSTANTIATE_TEST_SUITE_P(Seeds, EngineInvariantTest, ::testing::Range<std::uint64_t>(1, 201));

// Traces far longer than the output buffer, so that bounds lines and windows
// cross every border between batches; a rare token's label holds the
// separator (it is a pattern key alone and inside longer windows) and may be
// longer than the whole buffer, whose window lines must still come out whole.
struct LongTraceCase {
  const char* name;
  std::size_t token_count;
  std::size_t long_label_size;
};

class EngineLongTraceTest : public ::testing::TestWithParam<LongTraceCase> {};

TEST_P(EngineLongTraceTest, TraceAndTreeAgree) {
  const std::size_t size = GetParam().long_label_size;
  const std::string long_label =
      std::string(size / 2, 'L') + "+" + std::string(size - size / 2 - 1, 'M');
  const RuleMap rules{{"le", "DET"},        {"chat", "N"},        {"dort", "V"},
                      {"long", long_label}, {"DET+N", "GN"},      {"N+V", "GV"},
                      {"DET+N+V", "P"},     {long_label, "LONG"}, {"DET+" + long_label, "GL"}};
  const std::vector<std::string> texts = {"le", "chat", "dort", "x"};
  std::mt19937_64 rng(GetParam().token_count);
  std::vector<std::string> tokens(GetParam().token_count);
  for (std::string& token : tokens) {
    token = rng() % 200 == 0 ? "long" : pick(rng, texts);
  }
  expect_trace_agrees(tokens, rules);
}

INSTANTIATE_TEST_SUITE_P(Sizes, EngineLongTraceTest,
                         ::testing::Values(LongTraceCase{"ShortLabels", 30000, 17},
                                           LongTraceCase{"LabelNearTheBuffer", 3000,
                                                         DiagnosticOutput::kCapacity - 40},
                                           LongTraceCase{"LabelLongerThanTheBuffer", 3000,
                                                         DiagnosticOutput::kCapacity + 10}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace morvex
