// Tests of the engine's sinks and the pipeline over them: one tree, one text, whatever the sink.
#include "core/pipeline/pipeline.hpp"

#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <fcntl.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "core/engine/engine.hpp"
#include "core/xml/tree_export.hpp"
#include "support/captured_fd.hpp"
#include "support/descriptors.hpp"
#include "support/engine_examples.hpp"
#include "support/padded_copy.hpp"

namespace morvex {
namespace {

using test_support::CapturedFd;
using test_support::EngineExample;
using test_support::text_list_of;

// A tree as its texts and children, level by level.
using Shape = std::vector<std::vector<std::pair<std::string, std::vector<std::uint64_t>>>>;

Shape shape_of(const Tree& tree) {
  Shape shape(tree.level_count());
  for (std::size_t lvl = 0; lvl < tree.level_count(); ++lvl) {
    for (std::size_t k = 0; k < tree.level_size(lvl); ++k) {
      const std::span<const std::uint64_t> children = tree.children(lvl, k);
      shape[lvl].emplace_back(std::string(tree.text(lvl, k).view()),
                              std::vector<std::uint64_t>(children.begin(), children.end()));
    }
  }
  return shape;
}

std::size_t label_rule_count(const RuleMap& rules) {
  std::size_t count = 0;
  for (const auto& rule : rules) {
    count += piece_count(rule.first) == 1 ? 1 : 0;
  }
  return count;
}

// The windows that matched, read back from the lines of the engine: after
// the label-rule lines, a bounds line within the level is followed by its
// window line, a match when it is a pattern key; any other line ends a step.
std::vector<MatchRecord> matches_in_lines(const std::string& printed, const RuleMap& rules) {
  std::vector<std::string> lines = test_support::split_lines(printed);
  std::vector<MatchRecord> matches;
  std::uint64_t step = 1;
  for (std::size_t k = label_rule_count(rules); k < lines.size(); ++k) {
    std::uint64_t lower = 0;
    std::uint64_t upper = 0;
    std::uint64_t n = 0;
    char end = 0;
    const int read = std::sscanf(lines[k].c_str(),
                                 "lower : %" SCNu64 " ; upper : %" SCNu64 " ; len : %" SCNu64 "%c",
                                 &lower, &upper, &n, &end);
    if (lines[k].starts_with("lvl : ")) {
      break;
    }
    if (read != 3) {
      ++step;
      continue;
    }
    if (upper <= n) {
      const std::string& window = lines[++k];
      if (piece_count(window) >= 2 && rules.contains(window)) {
        matches.push_back(MatchRecord{step, lower, upper - 1});
      }
    }
  }
  return matches;
}

// What the engine and the export print on a DiagnosticOutput, and the tree.
struct Printed {
  std::string lines;
  Shape shape;
  std::string xml;
};

Printed printed_by_the_engine(const std::vector<std::string>& tokens, RuleMap rules) {
  CapturedFd capture;
  Printed printed;
  {
    DiagnosticOutput out(capture.fd());
    Result<Tree> tree = run_engine(text_list_of(tokens), std::move(rules), out);
    EXPECT_TRUE(tree);
    Result<XmlText> xml = export_tree_xml(tree.value(), out);
    EXPECT_TRUE(xml);
    printed.shape = shape_of(tree.value());
    printed.xml = std::string(xml.value().view());
  }
  printed.lines = capture.contents();
  return printed;
}

// The pipeline with every sink gives the engine's tree and XML, its lines
// byte for byte where they are asked for, and the matches they show.
void expect_every_sink_agrees(const std::vector<std::string>& tokens, const RuleMap& rules) {
  const Printed printed = printed_by_the_engine(tokens, rules);
  const std::vector<MatchRecord> expected_matches = matches_in_lines(printed.lines, rules);
  for (const bool with_lines : {false, true}) {
    for (const bool with_matches : {false, true}) {
      SCOPED_TRACE(testing::Message() << "lines " << with_lines << ", matches " << with_matches);
      CapturedFd capture;
      PipelineRequest request;
      request.trace_fd = with_lines ? capture.fd() : -1;
      request.matches = with_matches;
      auto result = run_pipeline(text_list_of(tokens), RuleMap(rules), request);
      ASSERT_TRUE(result);
      EXPECT_EQ(shape_of(result.value().tree), printed.shape);
      ASSERT_TRUE(result.value().xml.has_value());
      EXPECT_EQ(result.value().xml->view(), printed.xml);
      if (with_lines) {
        // One rule table: the label-rule lines come in the same order.
        EXPECT_EQ(capture.contents(), printed.lines);
      } else {
        EXPECT_EQ(capture.contents(), "");
      }
      EXPECT_EQ(result.value().matches,
                with_matches ? expected_matches : std::vector<MatchRecord>{});
    }
  }
}

// Rules prepared once serve several runs, which give what runs that sort the
// rules themselves give.
void expect_prepared_rules_agree(const std::vector<std::string>& tokens, const RuleMap& rules) {
  const Printed printed = printed_by_the_engine(tokens, rules);
  const std::vector<MatchRecord> expected_matches = matches_in_lines(printed.lines, rules);
  const PreparedRules prepared{RuleMap(rules)};
  for (int run = 0; run < 2; ++run) {
    for (const bool with_matches : {false, true}) {
      SCOPED_TRACE(testing::Message() << "run " << run << ", matches " << with_matches);
      PipelineRequest request;
      request.matches = with_matches;
      auto result = run_pipeline(text_list_of(tokens), prepared, request);
      ASSERT_TRUE(result);
      EXPECT_EQ(shape_of(result.value().tree), printed.shape);
      ASSERT_TRUE(result.value().xml.has_value());
      EXPECT_EQ(result.value().xml->view(), printed.xml);
      EXPECT_EQ(result.value().matches,
                with_matches ? expected_matches : std::vector<MatchRecord>{});
    }
  }
}

class PipelineExampleTest : public ::testing::TestWithParam<EngineExample> {};

TEST_P(PipelineExampleTest, EverySinkAgreesWithTheEngine) {
  expect_every_sink_agrees(GetParam().tokens, GetParam().rules);
  expect_prepared_rules_agree(GetParam().tokens, GetParam().rules);
}

INSTANTIATE_TEST_SUITE_P(WorkedExamples, PipelineExampleTest,
                         ::testing::ValuesIn(test_support::engine_examples()),
                         [](const auto& info) { return info.param.name; });

// Random tokens and rules over few texts, so that windows match, with
// labels holding the separator, empty labels and labels shared by two rules.
class PipelineRandomTest : public ::testing::TestWithParam<std::uint64_t> {};

TEST_P(PipelineRandomTest, EverySinkAgreesWithTheEngine) {
  std::mt19937_64 rng(GetParam());
  const std::vector<std::string> words = {"le", "chat", "dort", "x", "", "é"};
  const std::vector<std::string> labels = {"A", "B", "", "A+B", "N", "+"};
  auto pick = [&](const std::vector<std::string>& choices) {
    return choices[std::uniform_int_distribution<std::size_t>(0, choices.size() - 1)(rng)];
  };
  std::vector<std::string> tokens(std::uniform_int_distribution<std::size_t>(0, 60)(rng));
  for (std::string& token : tokens) {
    token = pick(words);
  }
  RuleMap rules;
  for (const std::string& word : words) {
    if (rng() % 3 != 0) {
      rules[word] = pick(labels);
    }
  }
  const std::size_t patterns = std::uniform_int_distribution<std::size_t>(0, 8)(rng);
  for (std::size_t p = 0; p < patterns; ++p) {
    std::string key = pick(labels);
    const std::size_t pieces = std::uniform_int_distribution<std::size_t>(2, 4)(rng);
    for (std::size_t k = 1; k < pieces; ++k) {
      key += "+" + pick(labels);
    }
    rules[key] = pick(labels);
  }
  expect_every_sink_agrees(tokens, rules);
  expect_prepared_rules_agree(tokens, rules);
}

INSTANTIATE_TEST_SUITE_P(Seeds, PipelineRandomTest, ::testing::Range<std::uint64_t>(0, 300));

TEST(PipelineTest, WithoutAnExportNeitherTheTextNorItsLinesAreMade) {
  const RuleMap rules{{"le", "DET"}, {"chat", "N"}, {"DET+N", "GN"}};
  CapturedFd capture;
  PipelineRequest request;
  request.trace_fd = capture.fd();
  request.xml = PipelineRequest::Xml::kNone;
  auto result = run_pipeline(text_list_of({"le", "chat"}), RuleMap(rules), request);
  ASSERT_TRUE(result);
  EXPECT_FALSE(result.value().xml.has_value());
  const std::string printed = printed_by_the_engine({"le", "chat"}, rules).lines;
  // The export's lines are those of the visits, after the engine's.
  EXPECT_EQ(capture.contents(), printed.substr(0, printed.find("lvl : ")));
}

TEST(PipelineTest, TheXmlGoesToItsDescriptorAfterTheLines) {
  const RuleMap rules{{"le", "DET"}, {"DET+N", "GN"}};
  CapturedFd capture;
  PipelineRequest request;
  request.trace_fd = capture.fd();
  request.xml = PipelineRequest::Xml::kToDescriptor;
  request.xml_fd = capture.fd();
  auto result = run_pipeline(text_list_of({"le"}), RuleMap(rules), request);
  ASSERT_TRUE(result);
  EXPECT_FALSE(result.value().xml.has_value());
  const Printed printed = printed_by_the_engine({"le"}, rules);
  EXPECT_EQ(capture.contents(), printed.lines + printed.xml);
}

// A text and a grammar whose tree takes three levels.
std::vector<std::string> three_level_tokens() {
  std::vector<std::string> tokens;
  for (int k = 0; k < 1000; ++k) {
    tokens.insert(tokens.end(), {"le", "chat", "dort"});
  }
  return tokens;
}

const RuleMap kGroupRules{{"le", "DET+NC"}, {"DET+NC", "GN"}, {"+", "E"}};

// What a run with the XML to a file, or a pipe, writes there; its lines go
// to `trace_fd`.
std::string xml_written_to(bool to_a_pipe, int trace_fd) {
  PipelineRequest request;
  request.trace_fd = trace_fd;
  request.xml = PipelineRequest::Xml::kToDescriptor;
  if (!to_a_pipe) {
    CapturedFd file;
    request.xml_fd = file.fd();
    auto streamed = run_pipeline(text_list_of(three_level_tokens()), RuleMap(kGroupRules), request);
    EXPECT_TRUE(streamed);
    EXPECT_FALSE(streamed.value().xml.has_value());
    return file.contents();
  }
  std::string received;
#if !defined(_WIN32)
  // A pipe read by a thread of its own, as a reader process would.
  const test_support::Pipe pipe = test_support::open_pipe(4096);
  std::thread reader([&] {
    char chunk[8192];
    for (ssize_t got; (got = ::read(pipe.read_fd, chunk, sizeof chunk)) > 0;) {
      received.append(chunk, static_cast<std::size_t>(got));
    }
  });
  request.xml_fd = pipe.write_fd;
  auto streamed = run_pipeline(text_list_of(three_level_tokens()), RuleMap(kGroupRules), request);
  EXPECT_TRUE(streamed);
  test_support::close_descriptor(pipe.write_fd);
  reader.join();
  test_support::close_descriptor(pipe.read_fd);
#endif
  return received;
}

// The XML and the lines of a run to descriptors of their own are those of a
// run that keeps its XML, though the XML now goes out as the export makes it
// (xml_to_descriptor_test.cpp streams texts of many batches).
class StreamedXmlTest : public ::testing::TestWithParam<std::tuple<bool, bool>> {};

TEST_P(StreamedXmlTest, ReachesItsDescriptorAsKept) {
  const auto [to_a_pipe, with_lines] = GetParam();
#if defined(_WIN32)
  if (to_a_pipe) {
    GTEST_SKIP() << "the pipe's reader reads with POSIX read";
  }
#endif
  CapturedFd kept_lines;
  PipelineRequest kept_request;
  kept_request.trace_fd = with_lines ? kept_lines.fd() : -1;
  auto kept = run_pipeline(text_list_of(three_level_tokens()), RuleMap(kGroupRules), kept_request);
  ASSERT_TRUE(kept);
  const std::string_view kept_xml = kept.value().xml->view();
  ASSERT_EQ(kept.value().tree.level_count(), 3U);
  CapturedFd lines;
  const std::string written = xml_written_to(to_a_pipe, with_lines ? lines.fd() : -1);
  EXPECT_EQ(written, kept_xml);
  EXPECT_EQ(lines.contents(), kept_lines.contents());
}

INSTANTIATE_TEST_SUITE_P(FileOrPipe, StreamedXmlTest,
                         ::testing::Combine(::testing::Bool(), ::testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param) ? "Pipe" : "File") +
                                  (std::get<1>(info.param) ? "WithLines" : "WithoutLines");
                         });

#if !defined(_WIN32)
// A failed write gives its errno, for the lines and for the XML alike.
TEST(PipelineTest, AFailedWriteGivesItsErrno) {
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  for (const bool to_the_lines : {true, false}) {
    PipelineRequest request;
    request.trace_fd = to_the_lines ? full : -1;
    request.xml = to_the_lines ? PipelineRequest::Xml::kKept : PipelineRequest::Xml::kToDescriptor;
    request.xml_fd = full;
    auto result = run_pipeline(text_list_of({"le", "chat"}), RuleMap{{"le", "DET"}}, request);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().write_errno, ENOSPC);
  }
  ::close(full);
}
#endif

}  // namespace
}  // namespace morvex
