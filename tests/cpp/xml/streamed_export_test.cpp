// Tests of the export handed on in batches: the same text and lines as kept whole, in bounded
// pieces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "core/output/diagnostic_output.hpp"
#include "core/xml/tree_export.hpp"
#include "core/xml/xml_sink.hpp"
#include "support/captured_fd.hpp"
#include "support/tree_fixtures.hpp"

namespace morvex {
namespace {

using test_support::build_tree;
using test_support::CapturedFd;
using test_support::NodeSpec;

// Keeps every batch it takes; the write numbered `fail_at` (from 1) fails.
class RecordingSink final : public XmlSink {
 public:
  explicit RecordingSink(std::size_t fail_at = 0) : fail_at_(fail_at) {}

  Status<> write(std::string_view bytes) override {
    if (++writes_ == fail_at_) {
      return Error::fatal("the sink is full");
    }
    text_.append(bytes);
    largest_ = std::max(largest_, bytes.size());
    return {};
  }

  const std::string& text() const { return text_; }
  std::size_t writes() const { return writes_; }
  std::size_t largest() const { return largest_; }

 private:
  std::size_t fail_at_;
  std::size_t writes_ = 0;
  std::size_t largest_ = 0;
  std::string text_;
};

// Whether two texts of megabytes are equal, told by the first byte where
// they differ: a diff of the whole texts would take too long to print.
::testing::AssertionResult same_text(std::string_view actual, std::string_view expected) {
  const auto [at, _] =
      std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
  const auto offset = static_cast<std::size_t>(at - actual.begin());
  if (actual.size() == expected.size() && offset == actual.size()) {
    return ::testing::AssertionSuccess();
  }
  const std::size_t from = offset < 40 ? 0 : offset - 40;
  return ::testing::AssertionFailure()
         << "sizes " << actual.size() << " and " << expected.size() << ", first difference at "
         << offset << ": \"" << actual.substr(from, 80) << "\" against \""
         << expected.substr(from, 80) << "\"";
}

// A tree whose text crosses many batches: leaves and inner values holding
// runs of "\r", line feeds, CDATA markers and escaped characters (the pieces
// that a line can lose or gain at its end), under two wide levels with shared
// children and childless nodes, and two chains of 40 levels above them: one
// over a node of the wide levels, one over a node holding all of them, so
// that their elements lie deep enough for tabs and "\r" runs to meet.
Tree tree_across_batches() {
  std::mt19937 random(7);
  auto pick = [&](std::size_t bound) {
    return std::uniform_int_distribution<std::size_t>(0, bound - 1)(random);
  };
  static const char* const kPieces[] = {"mot",  "\xc3\xa9t\xc3\xa9", "\r",  "\r\r\n", "\n",
                                        "\r\r", "<![CDATA[",         "]]>", "&",      "\""};
  auto text = [&] {
    std::string text;
    for (std::size_t n = pick(5); n > 0; --n) {
      text += kPieces[pick(std::size(kPieces))];
    }
    return text;
  };
  std::vector<std::vector<NodeSpec>> specs(3);
  for (int k = 0; k < 20000; ++k) {
    specs[0].push_back(NodeSpec{text()});
  }
  for (std::size_t lvl = 1; lvl < specs.size(); ++lvl) {
    const std::size_t below = specs[lvl - 1].size();
    for (std::size_t n = below / 2; n > 0; --n) {
      NodeSpec spec{text()};
      for (std::size_t c = pick(5); c > 0; --c) {
        spec.children.push_back(pick(below));
      }
      specs[lvl].push_back(std::move(spec));
    }
  }
  NodeSpec everything{"tout"};
  for (std::uint64_t k = 0; k < specs[2].size(); ++k) {
    everything.children.push_back(k);
  }
  specs.push_back({NodeSpec{text() + "\r\r", {0}}, everything});
  for (int depth = 1; depth < 40; ++depth) {
    specs.push_back({NodeSpec{text() + "\r\r", {0}}, NodeSpec{text(), {1}}});
  }
  return build_tree(specs);
}

TEST(StreamedExportTest, HandsOnTheKeptTextInBoundedBatches) {
  const Tree tree = tree_across_batches();
  Result<XmlText> kept = export_tree_xml(tree, NoLines{});
  ASSERT_TRUE(kept);
  RecordingSink sink;
  ASSERT_TRUE(export_tree_xml(tree, NoLines{}, sink));
  EXPECT_TRUE(same_text(sink.text(), kept.value().view()));
  // Far more text than a batch, in pieces of about a batch each: no element
  // of this tree takes a kilobyte.
  ASSERT_GT(kept.value().size, 20 * XmlSink::kBatch);
  EXPECT_LE(sink.largest(), XmlSink::kBatch + 1024);
  EXPECT_GE(sink.writes(), kept.value().size / (XmlSink::kBatch + 1024));
}

TEST(StreamedExportTest, PrintsTheKeptExportsLines) {
  const Tree tree = tree_across_batches();
  CapturedFd kept_lines;
  CapturedFd streamed_lines;
  RecordingSink sink;
  {
    DiagnosticOutput out(kept_lines.fd());
    ASSERT_TRUE(export_tree_xml(tree, out));
  }
  {
    DiagnosticOutput out(streamed_lines.fd());
    ASSERT_TRUE(export_tree_xml(tree, out, sink));
    // Every line is written out before the export returns.
    EXPECT_TRUE(same_text(streamed_lines.contents(), kept_lines.contents()));
  }
  EXPECT_TRUE(same_text(sink.text(), export_tree_xml(tree, NoLines{}).value().view()));
}

TEST(StreamedExportTest, AFailedWriteEndsTheExportWithItsError) {
  const Tree tree = tree_across_batches();
  for (const bool with_lines : {false, true}) {
    SCOPED_TRACE(with_lines ? "with lines" : "without lines");
    RecordingSink sink(3);
    CapturedFd lines;
    DiagnosticOutput out(lines.fd());
    const Status<> exported =
        with_lines ? export_tree_xml(tree, out, sink) : export_tree_xml(tree, NoLines{}, sink);
    ASSERT_FALSE(exported);
    EXPECT_EQ(exported.error().message(), "the sink is full");
    EXPECT_EQ(sink.writes(), 3U);
    EXPECT_TRUE(
        same_text(sink.text(),
                  export_tree_xml(tree, NoLines{}).value().view().substr(0, sink.text().size())));
  }
}

// A text smaller than a batch, and one whose first element is all there is,
// go in one write, whole.
TEST(StreamedExportTest, ASmallTextGoesInOneWrite) {
  for (const Tree& tree : {build_tree({}), build_tree({{NodeSpec{"\r\r"}}})}) {
    RecordingSink sink;
    ASSERT_TRUE(export_tree_xml(tree, NoLines{}, sink));
    EXPECT_EQ(sink.writes(), 1U);
    EXPECT_EQ(sink.text(), export_tree_xml(tree, NoLines{}).value().view());
  }
}

// Failed lookups fail the streamed export as they fail the kept one.
TEST(StreamedExportTest, AMissingChildFailsAsWhenKept) {
  const Tree tree = build_tree({{NodeSpec{"a"}}, {NodeSpec{"N", {0, 4}}}});
  RecordingSink sink;
  const Status<> exported = export_tree_xml(tree, NoLines{}, sink);
  ASSERT_FALSE(exported);
  EXPECT_EQ(exported.error().message(), export_tree_xml(tree, NoLines{}).error().message());
}

}  // namespace
}  // namespace morvex
