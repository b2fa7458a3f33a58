// Tests of the rule engine: worked traces line by line, trees, failures, random invariants.
#include "core/engine/engine.hpp"

#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <fcntl.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "support/captured_fd.hpp"
#include "support/engine_examples.hpp"
#include "support/engine_trace.hpp"
#include "support/padded_copy.hpp"

namespace morvex {
namespace {

using test_support::CapturedFd;
using test_support::check_engine_run;
using test_support::EngineExample;
using test_support::ExampleNode;
using test_support::split_lines;
using test_support::text_list_of;

// What one engine call printed and built.
struct EngineRun {
  std::vector<std::string> printed;      // every line
  std::vector<std::string> label_lines;  // the first lines, one per label rule, sorted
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
    Result<Tree> tree = run_engine(text_list_of(tokens), std::move(rules), out);
    EXPECT_TRUE(tree);
    EXPECT_TRUE(out.finish());
    if (tree) {
      result.tree.emplace(std::move(tree).value());
    }
  }
  result.printed = split_lines(capture.contents());
  EXPECT_GE(result.printed.size(), label_count);
  label_count = std::min(label_count, result.printed.size());
  const auto split = result.printed.begin() + static_cast<std::ptrdiff_t>(label_count);
  result.label_lines.assign(result.printed.begin(), split);
  std::sort(result.label_lines.begin(), result.label_lines.end());
  result.lines.assign(split, result.printed.end());
  return result;
}

std::vector<std::vector<ExampleNode>> shapes_of(const Tree& tree) {
  std::vector<std::vector<ExampleNode>> shapes(tree.level_count());
  for (std::size_t lvl = 0; lvl < tree.level_count(); ++lvl) {
    for (std::size_t k = 0; k < tree.level_size(lvl); ++k) {
      const std::span<const std::uint64_t> children = tree.children(lvl, k);
      shapes[lvl].push_back(
          ExampleNode{std::string(tree.text(lvl, k).view()), {children.begin(), children.end()}});
    }
  }
  return shapes;
}

class EngineTraceTest : public ::testing::TestWithParam<EngineExample> {};

TEST_P(EngineTraceTest, PrintsTheTraceAndBuildsTheTree) {
  const EngineExample& example = GetParam();
  const EngineRun result = run_and_capture(example.tokens, example.rules);
  EXPECT_EQ(result.label_lines, example.label_lines);
  EXPECT_EQ(result.lines, example.lines);
  ASSERT_TRUE(result.tree.has_value());
  EXPECT_EQ(shapes_of(*result.tree), example.levels);
}

INSTANTIATE_TEST_SUITE_P(WorkedExamples, EngineTraceTest,
                         ::testing::ValuesIn(test_support::engine_examples()),
                         [](const auto& info) { return info.param.name; });

TEST(EngineFailureTest, StopsWithTheWriteErrorOnceTheBufferSpills) {
  // Thousands of windows overflow the buffer, so the failure surfaces inside
  // the engine rather than at finish.
  std::vector<std::string> tokens(20000, "le");
  RuleMap rules{{"le", "DET"}, {"DET+N", "GN"}};
  DiagnosticOutput out(-1);
  Result<Tree> tree = run_engine(text_list_of(tokens), std::move(rules), out);
  ASSERT_FALSE(tree);
  EXPECT_EQ(tree.error().kind(), ErrorKind::kFatal);
  EXPECT_EQ(tree.error().message(), "failed printing to stdout: Bad file descriptor");
}

// Windows has no device that is always full.
#if !defined(_WIN32)
TEST(EngineFailureTest, ShortOutputFailsAtFinish) {
  const int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  {
    DiagnosticOutput out(fd);
    Result<Tree> tree = run_engine(text_list_of({"le"}), RuleMap{{"le", "DET"}}, out);
    ASSERT_TRUE(tree);
    Status<> finished = out.finish();
    ASSERT_FALSE(finished);
    EXPECT_EQ(finished.error().message(), "failed printing to stdout: No space left on device");
  }
  ::close(fd);
}
#endif

// Random inputs, checked by expect_trace_agrees.
class EngineInvariantTest : public ::testing::TestWithParam<std::uint64_t> {};

std::string pick(std::mt19937_64& rng, const std::vector<std::string>& choices) {
  return choices[std::uniform_int_distribution<std::size_t>(0, choices.size() - 1)(rng)];
}

// Runs the engine on `tokens` and `rules`, reads the trace back and checks
// every claim it makes against the tree, together with the tree's invariants;
// the same call again prints the same lines and builds the same tree.
void expect_trace_agrees(const std::vector<std::string>& tokens, const RuleMap& rules) {
  const EngineRun result = run_and_capture(tokens, rules);
  ASSERT_TRUE(result.tree.has_value());
  const std::string problem = check_engine_run(tokens, rules, *result.tree, result.printed);
  EXPECT_TRUE(problem.empty()) << problem;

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

// Keys of many labels: the windows of one position span more numbers than
// the bounds lines keep digits for, and the matches of long windows move the
// next ones far on, across numbers that gain a digit.
class EngineLongKeyTest : public ::testing::TestWithParam<std::size_t> {};

TEST_P(EngineLongKeyTest, TraceAndTreeAgree) {
  std::string long_key = "DET+N+V";
  for (std::size_t k = 1; k < GetParam(); ++k) {
    long_key += "+DET+N+V";
  }
  const RuleMap rules{
      {"le", "DET"}, {"chat", "N"}, {"dort", "V"}, {long_key, "LONG"}, {"N+V", "GV"}};
  const std::vector<std::string> texts = {"le", "chat", "dort"};
  std::mt19937_64 rng(GetParam());
  std::vector<std::string> tokens;
  while (tokens.size() < 2500) {
    // Mostly the key's own cycle, now and then broken.
    tokens.push_back(rng() % 40 == 0 ? pick(rng, texts) : texts[tokens.size() % 3]);
  }
  expect_trace_agrees(tokens, rules);
}

INSTANTIATE_TEST_SUITE_P(KeyLengths, EngineLongKeyTest, ::testing::Values(2, 3, 5));

}  // namespace
}  // namespace morvex
