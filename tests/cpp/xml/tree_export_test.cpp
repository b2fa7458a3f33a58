// Tests of the tree's XML export: the text, the per-node lines, the index errors.
#include "core/xml/tree_export.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/output/diagnostic_output.hpp"
#include "support/captured_fd.hpp"
#include "support/descriptors.hpp"
#include "support/literal_xml_writer.hpp"
#include "support/tree_fixtures.hpp"

namespace morvex {
namespace {

using test_support::CapturedFd;
using test_support::split_lines;

using test_support::build_tree;
using test_support::NodeSpec;

// Collects what one export run produced, so a test can check the XML result and the per-node lines
// printed at two different moments.
struct ExportRun {
  // Stays empty until run_export emplaces the export's result; run_export always fills it, so the
  // tests dereference it without checking.
  std::optional<Result<XmlText>> result;
  // The lines on the descriptor once the export has returned.
  std::vector<std::string> lines_on_return;
  // The lines on the descriptor once the diagnostic writer is gone too.
  std::vector<std::string> lines;
};

// Runs the export with a DiagnosticOutput on a captured descriptor and reads the descriptor twice:
// right after the export returns while the writer still exists, and again after the writer's scope
// has closed. If the first reading matches the expected lines, no line waited for the writer's
// destruction to be written.
ExportRun run_export(const Tree& tree) {
  CapturedFd captured;
  ExportRun run;
  {
    // The writer lives only in this block, so the second reading below sees the descriptor after
    // the writer is gone.
    DiagnosticOutput out(captured.fd());
    run.result.emplace(export_tree_xml(tree, out));
    // Taken before the writer is destroyed; this is the snapshot that shows the lines were already
    // out when the export returned.
    run.lines_on_return = split_lines(captured.contents());
  }
  run.lines = split_lines(captured.contents());
  return run;
}

// One table case: label names the generated test, levels go to build_tree with level 0 as the
// leaves, and xml and lines are the exact expected text and printed lines.
struct ExportCase {
  const char* label;
  std::vector<std::vector<NodeSpec>> levels;
  std::string xml;
  std::vector<std::string> lines;
};

class ExportCaseTest : public ::testing::TestWithParam<ExportCase> {};

// Builds the case's tree, exports it, and checks the text and both line snapshots against the
// table.
TEST_P(ExportCaseTest, WritesTextAndLines) {
  const ExportRun run = run_export(build_tree(GetParam().levels));
  ASSERT_TRUE(run.result->ok()) << run.result->error().message();
  EXPECT_EQ(run.result->value().view(), GetParam().xml);
  // Every line is out before the text is handed back.
  EXPECT_EQ(run.lines_on_return, GetParam().lines);
  EXPECT_EQ(run.lines, GetParam().lines);
}

// In the worked example the last level's node GN becomes the root's child, its text becomes the
// type attribute, and its children 0 and 1 are the leaves "Le" and "chat". This gives lines "lvl :
// 1 ; i : 0", then "lvl : 0 ; i : 0" and "lvl : 0 ; i : 1", in depth-first order. A leaf listed by
// two parents is written and printed once per listing. A leaf no one lists, such as "unreached",
// is neither written nor printed.
const ExportCase kExportCases[] = {
    {"WorkedExample",
     {{{"Le"}, {"chat"}}, {{"GN", {0, 1}}}},
     "<test>\n\t<chunk type=\"GN\">\n\t\t<chunk>\n\t\t\tLe\n\t\t</chunk>\n\t\t<chunk>\n\t\t\tchat"
     "\n\t\t</chunk>\n\t</chunk>\n</test>",
     {"lvl : 1 ; i : 0", "lvl : 0 ; i : 0", "lvl : 0 ; i : 1"}},
    {"EmptyTopLevel", {{}}, "<test/>", {}},
    {"EmptyTopLevelAboveLeaves", {{{"a"}}, {}}, "<test/>", {}},
    {"LeavesOnly",
     {{{"a"}, {"b"}, {"c"}}},
     "<test>\n\t<chunk>\n\t\ta\n\t</chunk>\n\t<chunk>\n\t\tb\n\t</chunk>\n\t<chunk>\n\t\tc\n\t</"
     "chunk>"
     "\n</test>",
     {"lvl : 0 ; i : 0", "lvl : 0 ; i : 1", "lvl : 0 ; i : 2"}},
    {"EmptyLeafText", {{{""}}}, "<test>\n\t<chunk>\n\t</chunk>\n</test>", {"lvl : 0 ; i : 0"}},
    {"LeafTextWithLineFeeds",
     {{{"a\nb\n"}}},
     "<test>\n\t<chunk>\n\t\ta\n\t\tb\n\t</chunk>\n</test>",
     {"lvl : 0 ; i : 0"}},
    {"InnerNodeWithoutChildren",
     {{{"a"}}, {{"GN"}}},
     "<test>\n\t<chunk type=\"GN\"/>\n</test>",
     {"lvl : 1 ; i : 0"}},
    {"Escaping",
     {{{"l'arbre"}}, {{"a\"&b", {0}}}},
     "<test>\n\t<chunk type=\"a&quot;&amp;b\">\n\t\t<chunk>\n\t\t\tl&apos;arbre\n\t\t</chunk>"
     "\n\t</chunk>\n</test>",
     {"lvl : 1 ; i : 0", "lvl : 0 ; i : 0"}},
    {"ChildListedByTwoParents",
     {{{"x"}, {"y"}}, {{"A", {1}}, {"B", {1, 1}}}},
     "<test>\n\t<chunk type=\"A\">\n\t\t<chunk>\n\t\t\ty\n\t\t</chunk>\n\t</chunk>"
     "\n\t<chunk "
     "type=\"B\">\n\t\t<chunk>\n\t\t\ty\n\t\t</chunk>\n\t\t<chunk>\n\t\t\ty\n\t\t</chunk>"
     "\n\t</chunk>\n</test>",
     {"lvl : 1 ; i : 0", "lvl : 0 ; i : 1", "lvl : 1 ; i : 1", "lvl : 0 ; i : 1",
      "lvl : 0 ; i : 1"}},
    {"DepthFirstInChildrenOrder",
     {{{"w0"}, {"w1"}, {"w2"}, {"unreached"}}, {{"n0", {0, 1}}, {"n1", {2}}}, {{"top", {1, 0}}}},
     "<test>\n\t<chunk type=\"top\">\n\t\t<chunk type=\"n1\">\n\t\t\t<chunk>\n\t\t\t\tw2"
     "\n\t\t\t</chunk>\n\t\t</chunk>\n\t\t<chunk type=\"n0\">\n\t\t\t<chunk>\n\t\t\t\tw0"
     "\n\t\t\t</chunk>\n\t\t\t<chunk>\n\t\t\t\tw1\n\t\t\t</chunk>\n\t\t</chunk>\n\t</chunk>\n</"
     "test>",
     {"lvl : 2 ; i : 0", "lvl : 1 ; i : 1", "lvl : 0 ; i : 2", "lvl : 1 ; i : 0", "lvl : 0 ; i : 0",
      "lvl : 0 ; i : 1"}},
};
// The generated test takes the case's label as its name.
INSTANTIATE_TEST_SUITE_P(Trees, ExportCaseTest, ::testing::ValuesIn(kExportCases),
                         [](const auto& info) { return std::string(info.param.label); });

// A default Tree has no levels at all, yet it still exports as an empty root element and prints no
// lines.
TEST(TreeExportTest, TreeWithoutLevelsHasEmptyTop) {
  const ExportRun run = run_export(Tree());
  ASSERT_TRUE(run.result->ok());
  EXPECT_EQ(run.result->value().view(), "<test/>");
  EXPECT_TRUE(run.lines.empty());
}

// Lines of consecutive positions, carries into new digits included, and of
// positions that jump back, each read as a whole number.
TEST(TreeExportTest, PrintsEveryPositionOfAWideLevel) {
  // Two levels: 1200 leaves below one top node.
  std::vector<std::vector<NodeSpec>> specs(2);
  // The top node's own line comes first, at level 1 position 0.
  std::vector<std::string> lines = {"lvl : 1 ; i : 0"};
  NodeSpec top{"top"};
  // Each leaf is listed in order, so the expected lines run 0, 1, ... 1199 and cross from one to
  // two to three to four digits (9 to 10, 99 to 100, 999 to 1000).
  for (std::uint64_t i = 0; i < 1200; ++i) {
    specs[0].push_back(NodeSpec{"w"});
    top.children.push_back(i);
    lines.push_back("lvl : 0 ; i : " + std::to_string(i));
  }
  // Listings after 1199 that jump back: 1099, then down to 5, then 999 followed by 1000. Each line
  // must still print the whole number.
  for (std::uint64_t i : {1099u, 5u, 6u, 999u, 1000u}) {
    top.children.push_back(i);
    lines.push_back("lvl : 0 ; i : " + std::to_string(i));
  }
  specs[1].push_back(top);
  const ExportRun run = run_export(build_tree(specs));
  ASSERT_TRUE(run.result->ok()) << run.result->error().message();
  EXPECT_EQ(run.lines, lines);
}

// One failing case: the exact error message and every line printed before the export stopped.
struct FailureCase {
  const char* label;
  std::vector<std::vector<NodeSpec>> levels;
  std::string message;
  std::vector<std::string> lines;
};

class ExportFailureTest : public ::testing::TestWithParam<FailureCase> {};

// Every failure must be fatal, carry the case's exact message, and follow exactly the listed
// lines. The line of the missing position itself is among them, e.g. "lvl : 0 ; i : 5" before the
// error about index 5.
TEST_P(ExportFailureTest, FailsAfterPrintingTheLines) {
  const ExportRun run = run_export(build_tree(GetParam().levels));
  ASSERT_FALSE(run.result->ok());
  EXPECT_EQ(run.result->error().kind(), ErrorKind::kFatal);
  EXPECT_EQ(run.result->error().message(), GetParam().message);
  EXPECT_EQ(run.lines, GetParam().lines);
}

// A missing child is reported against the size of the level below, after its
// line, which may carry a position of any size.
const FailureCase kFailureCases[] = {
    {"ChildPositionMissing",
     {{{"a"}}, {{"A", {0, 5}}}},
     "index out of bounds: the len is 1 but the index is 5",
     {"lvl : 1 ; i : 0", "lvl : 0 ; i : 0", "lvl : 0 ; i : 5"}},
    {"ChildPositionBeyondEightDigits",
     {{{"a"}}, {{"A", {123456789}}}},
     "index out of bounds: the len is 1 but the index is 123456789",
     {"lvl : 1 ; i : 0", "lvl : 0 ; i : 123456789"}},
    {"GrandchildMissing",
     {{{"a"}, {"b"}}, {{"A", {1}}, {"B", {0}}}, {{"T", {1, 2}}}},
     "index out of bounds: the len is 2 but the index is 2",
     {"lvl : 2 ; i : 0", "lvl : 1 ; i : 1", "lvl : 0 ; i : 0", "lvl : 1 ; i : 2"}},
    {"SecondTopNodeFails",
     {{{"a"}}, {{"A", {0}}, {"B", {0, 2}}}},
     "index out of bounds: the len is 1 but the index is 2",
     {"lvl : 1 ; i : 0", "lvl : 0 ; i : 0", "lvl : 1 ; i : 1", "lvl : 0 ; i : 0",
      "lvl : 0 ; i : 2"}},
};
// Instantiates the failing cases, each test named by its label.
INSTANTIATE_TEST_SUITE_P(BrokenTrees, ExportFailureTest, ::testing::ValuesIn(kFailureCases),
                         [](const auto& info) { return std::string(info.param.label); });

// open_null_device(false) gives a descriptor that writes fail on, so printing the one line fails
// and that failure must come back as the export's error.
TEST(TreeExportTest, FailedDiagnosticWriteFailsTheExport) {
  const int read_only = test_support::open_null_device(false);
  ASSERT_GE(read_only, 0);
  // The lambda ends the writer's life before close_descriptor, so the writer never touches a
  // closed descriptor.
  Result<XmlText> result = [&] {
    DiagnosticOutput out(read_only);
    return export_tree_xml(build_tree({{{"a"}}}), out);
  }();
  test_support::close_descriptor(read_only);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message(), "failed printing to stdout: Bad file descriptor");
}

// A missing node ends the export at once; the write of the lines printed
// before it, which fails here, does not hide the index error.
TEST(TreeExportTest, MissingNodeErrorWinsOverFailedWrite) {
  // The child list {0, 4} names a missing leaf: position 4 where the level holds one.
  const int read_only = test_support::open_null_device(false);
  ASSERT_GE(read_only, 0);
  Result<XmlText> result = [&] {
    DiagnosticOutput out(read_only);
    // The lines written before the missing child fail to print too, yet the expected message is
    // the index error.
    return export_tree_xml(build_tree({{{"a"}}, {{"A", {0, 4}}}}), out);
  }();
  test_support::close_descriptor(read_only);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message(), "index out of bounds: the len is 1 but the index is 4");
}

// The export against the mapping and the writing procedure followed
// literally, on trees whose texts and values mix every rule of the format:
// line feeds, runs of "\r", CDATA markers and escaped characters; wide
// levels, shared and repeated children, childless inner nodes and chains.
Tree random_tree(std::mt19937& random) {
  // Uniform in [0, bound - 1]; every caller passes a bound above zero.
  auto pick = [&](std::size_t bound) {
    return std::uniform_int_distribution<std::size_t>(0, bound - 1)(random);
  };
  // The CDATA markers appear twice, so they are drawn twice as often as the other pieces.
  static const char* const kPieces[] = {
      "a",    "bc",     "\xc3\xa9",  "\n",  "\r",        "\r\n", "\r\r\r\n", "\r\r",
      "\n\n", "\r\n\r", "<![CDATA[", "]]>", "<![CDATA[", "]]>",  "&",        "<",
      ">",    "'",      "\"",        "\t",  " ",         "\x01"};
  // Between zero and eight pieces, so empty texts occur.
  auto text = [&] {
    std::string text;
    for (std::size_t n = pick(9); n > 0; --n) {
      text += kPieces[pick(std::size(kPieces))];
    }
    return text;
  };
  // One tree in six is a chain of 5 to 44 levels, one node each. Otherwise the tree has 1 to 6
  // levels.
  const bool chain = pick(6) == 0;
  std::vector<std::vector<NodeSpec>> specs(chain ? 5 + pick(40) : 1 + pick(6));
  for (std::size_t lvl = 0; lvl < specs.size(); ++lvl) {
    // Level 0 has no level below, so leaves get no children.
    const std::size_t below = lvl == 0 ? 0 : specs[lvl - 1].size();
    // Outside chains, level 0 gets 1 to 6 nodes and higher levels 0 to 5. An empty higher level
    // leaves everything below it unreached.
    for (std::size_t n = chain ? 1 : pick(6) + (lvl == 0 ? 1 : 0); n > 0; --n) {
      NodeSpec spec{text()};
      // A chain node always lists child 0; other nodes list 0 to 3 children, drawn with repeats.
      // No children are drawn when the level below is empty, which also keeps pick's bound above
      // zero.
      for (std::size_t c = below == 0 ? 0 : chain ? 1 : pick(4); c > 0; --c) {
        spec.children.push_back(pick(below));
      }
      specs[lvl].push_back(std::move(spec));
    }
  }
  return build_tree(specs);
}

// Fixed seed, so the 3000 trees are the same on every run.
TEST(TreeExportTest, MatchesTheLiteralProcedureOnRandomTrees) {
  std::mt19937 random(20240607);
  for (int round = 0; round < 3000; ++round) {
    const Tree tree = random_tree(random);
    std::vector<std::string> lines;
    // The literal procedure builds the expected elements and fills lines with the expected
    // per-node lines. literal_write_xml then writes them with "\n" and tab, the format the export
    // uses.
    const test_support::LiteralElement root = test_support::literal_export_elements(tree, lines);
    const ExportRun run = run_export(tree);
    ASSERT_TRUE(run.result->ok()) << run.result->error().message();
    // ASSERT stops at the first mismatch and reports its round, which together with the seed pins
    // down the tree.
    ASSERT_EQ(run.result->value().view(), test_support::literal_write_xml(root, "\n", "\t"))
        << "round " << round;
    ASSERT_EQ(run.lines, lines) << "round " << round;
  }
}

}  // namespace
}  // namespace morvex
