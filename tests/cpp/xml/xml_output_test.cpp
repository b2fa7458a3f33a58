// Tests of the export format's text: line splits, "\r" removal per level, escaping, the first
// CDATA section, growth and depth, each checked against the literal procedure too.
#include "core/xml/xml_output.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/output/diagnostic_output.hpp"
#include "core/tree/tree_builder.hpp"
#include "core/xml/tree_export.hpp"
#include "support/descriptors.hpp"
#include "support/literal_xml_writer.hpp"
#include "support/padded_copy.hpp"
#include "support/tree_fixtures.hpp"

namespace morvex {
namespace {

using test_support::build_tree;
using test_support::literal_export_xml;
using test_support::NodeSpec;

// The export's text of `tree`, its per-node lines discarded.
std::string export_text(const Tree& tree) {
  const int null_fd = test_support::open_null_device(true);
  EXPECT_GE(null_fd, 0);
  std::string text;
  {
    DiagnosticOutput out(null_fd);
    Result<XmlText> xml = export_tree_xml(tree, out);
    EXPECT_TRUE(xml.ok());
    if (xml.ok()) {
      text = std::string(xml.value().view());
    }
  }
  test_support::close_descriptor(null_fd);
  return text;
}

// One leaf holding `text`, right under the root: its lines lie two deep.
Tree leaf(std::string text) { return build_tree({{{std::move(text)}}}); }

// One childless node of level 1 whose text is `value`: the attribute of a
// tag one deep.
Tree childless(std::string value) { return build_tree({{}, {{std::move(value)}}}); }

struct TextCase {
  const char* label;
  Tree (*build)();
  std::string expected;
};

class TextCaseTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(TextCaseTest, ExportAndLiteralProcedureGiveTheExpectedText) {
  const Tree tree = GetParam().build();
  EXPECT_EQ(export_text(tree), GetParam().expected);
  EXPECT_EQ(literal_export_xml(tree), GetParam().expected);
}

// A leaf right under the root: its text's lines between the two tags.
std::string under_root(const std::string& lines) {
  return "<test>\n\t<chunk>" + lines + "\n\t</chunk>\n</test>";
}

const TextCase kTextCases[] = {
    {"NoTopNode", [] { return build_tree({{}}); }, "<test/>"},
    {"ChildlessNodeTakesTheShortForm", [] { return childless("GN"); },
     "<test>\n\t<chunk type=\"GN\"/>\n</test>"},
    {"EmptyText", [] { return leaf(""); }, under_root("")},
    {"TwoLines", [] { return leaf("a\nb"); }, under_root("\n\t\ta\n\t\tb")},
    {"FinalLineFeedIsNoLine", [] { return leaf("a\n"); }, under_root("\n\t\ta")},
    {"LoneLineFeed", [] { return leaf("\n"); }, under_root("\n\t\t")},
    {"EmptyLineBetween", [] { return leaf("a\n\nb"); }, under_root("\n\t\ta\n\t\t\n\t\tb")},
    {"CarriageReturnLineFeed", [] { return leaf("x\r\ny"); }, under_root("\n\t\tx\n\t\ty")},
    {"CarriageReturnOnLastPiece", [] { return leaf("a\r"); }, under_root("\n\t\ta")},
    // Two elements enclose the text's lines: each removes one "\r".
    {"OneCarriageReturnPerLevel", [] { return leaf("a\r\r\r\nb\r\r\r"); },
     under_root("\n\t\ta\r\n\t\tb\r")},
    {"LoneCarriageReturnLeavesAnEmptyLine", [] { return leaf("\r"); }, under_root("\n\t\t")},
    {"CarriageReturnsThreeDeep",
     [] {
       return build_tree({{{"x\r\r\r\r\n\r\r\r"}}, {{"A", {0}}}});
     },
     "<test>\n\t<chunk type=\"A\">\n\t\t<chunk>\n\t\t\tx\r\n\t\t\t\n\t\t</chunk>\n\t</chunk>\n</"
     "test>"},
    {"EscapesText", [] { return leaf("a<b & c"); }, under_root("\n\t\ta&lt;b &amp; c")},
    {"EscapesApostrophe", [] { return leaf("l'arbre"); }, under_root("\n\t\tl&apos;arbre")},
    {"EscapesAllFive", [] { return leaf("&<>'\""); },
     under_root("\n\t\t&amp;&lt;&gt;&apos;&quot;")},
    {"KeepsOtherCharacters", [] { return leaf("\xc3\xa9\t\x01 z"); },
     under_root("\n\t\t\xc3\xa9\t\x01 z")},
    {"KeepsCdata", [] { return leaf("<![CDATA[a<b]]>"); }, under_root("\n\t\t<![CDATA[a<b]]>")},
    {"KeepsOnlyFirstCdata", [] { return leaf("x<![CDATA[a]]>y<![CDATA[b]]>"); },
     under_root("\n\t\tx<![CDATA[a]]>y&lt;![CDATA[b]]&gt;")},
    {"UnterminatedCdata", [] { return leaf("<![CDATA[a"); }, under_root("\n\t\t&lt;![CDATA[a")},
    {"CloseBeforeOpenIsNoCdata", [] { return leaf("]]><![CDATA[x"); },
     under_root("\n\t\t]]&gt;&lt;![CDATA[x")},
    {"CdataLineFeedsSplitLines", [] { return leaf("a&<![CDATA[1\r\n<2>\n]]>&b"); },
     under_root("\n\t\ta&amp;<![CDATA[1\n\t\t<2>\n\t\t]]>&amp;b")},
    {"EscapesAttributeValue", [] { return childless("a\"<&b"); },
     "<test>\n\t<chunk type=\"a&quot;&lt;&amp;b\"/>\n</test>"},
    {"AttributeValueHasNoCdataRule", [] { return childless("<![CDATA[x]]>"); },
     "<test>\n\t<chunk type=\"&lt;![CDATA[x]]&gt;\"/>\n</test>"},
    // A line feed in a value splits its tag, whose lines the enclosing
    // elements re-indent; the root alone encloses this one.
    {"AttributeLineFeedIsReindented", [] { return childless("a\r\r\nb"); },
     "<test>\n\t<chunk type=\"a\r\n\tb\"/>\n</test>"},
    {"AttributeLineFeedTwoDeep",
     [] {
       return build_tree({{{"w"}}, {{"a\r\r\r\nb", {0}}}, {{"T", {0}}}});
     },
     "<test>\n\t<chunk type=\"T\">\n\t\t<chunk "
     "type=\"a\r\n\t\tb\">\n\t\t\t<chunk>\n\t\t\t\tw\n\t\t\t"
     "</chunk>\n\t\t</chunk>\n\t</chunk>\n</test>"},
};
INSTANTIATE_TEST_SUITE_P(Texts, TextCaseTest, ::testing::ValuesIn(kTextCases),
                         [](const auto& info) { return std::string(info.param.label); });

// The oracle follows the procedure for any line break and indentation: with
// "\r\n" the "\r" of each copied line break is removed again by the parent.
TEST(LiteralXmlWriterTest, FollowsOtherLineBreaksAndIndentations) {
  const test_support::LiteralElement root{"r", {}, {{"c", {}, {}, "a\nb"}}};
  EXPECT_EQ(literal_write_xml(root, "\r\n", "  "),
            "<r>\r\n  <c>\r\n    a\r\n    b\r\n  </c>\r\n</r>");
  EXPECT_EQ(literal_write_xml(root, "|", "."), "<r>|.<c>|.a|.b|</c>||</r>");
}

// Large enough that the text grows many times while lines (and the "\r" runs
// at their ends) are open.
TEST(XmlOutputTest, MatchesTheLiteralProcedureWhileTheTextGrows) {
  static const char* const kPieces[] = {"a",    "bc",       "\xc3\xa9",  "\n",  "\r", "\r\n",
                                        "\r\r", "\n\n",     "<![CDATA[", "]]>", "&",  "\"",
                                        "'",    "\r\r\r\n", "<",         ">",   "\t"};
  std::vector<NodeSpec> leaves;
  std::vector<NodeSpec> parents;
  for (std::size_t k = 0; k < 20000; ++k) {
    std::string text;
    for (std::size_t piece = k % 7; piece > 0; --piece) {
      text += kPieces[(k * 31 + piece * 7) % std::size(kPieces)];
    }
    leaves.push_back({text});
    parents.push_back({text, {k}});
  }
  const Tree tree = build_tree({leaves, parents});
  const std::string expected = literal_export_xml(tree);
  ASSERT_GT(expected.size(), std::size_t{1} << 20);
  EXPECT_EQ(export_text(tree), expected);
}

// Values and texts longer than the first buffer, at its start and after what
// other elements wrote: every piece of a tag finds its room, however long.
TEST(XmlOutputTest, LongValuesAndTextsFitAnywhere) {
  std::vector<NodeSpec> leaves;
  std::vector<NodeSpec> parents;
  for (const std::size_t size : {70000u, 1u, 8u, 31u, 32u, 33u, 65535u, 65536u, 65537u}) {
    leaves.push_back({std::string(size, size % 2 == 1 ? 't' : '<')});
    parents.push_back({std::string(size, '"'), {leaves.size() - 1}});
  }
  const Tree tree = build_tree({leaves, parents});
  EXPECT_EQ(export_text(tree), literal_export_xml(tree));
}

// Deep enough that a recursive walk over the tree would exhaust the stack.
TEST(XmlOutputTest, WritesADeepChain) {
  constexpr std::size_t kLevels = 4000;
  TreeBuilder builder(test_support::text_list_of({"x\r\r"}));
  const std::uint64_t only_child = 0;
  for (std::size_t lvl = 1; lvl < kLevels; ++lvl) {
    builder.start_level(1, 1, 1);
    builder.add_node("c", std::span<const std::uint64_t>(&only_child, 1));
  }
  const Tree tree = std::move(builder).finish();
  std::string expected = "<test>\n";
  for (std::size_t depth = 1; depth < kLevels; ++depth) {
    expected += std::string(depth, '\t') + "<chunk type=\"c\">\n";
  }
  expected += std::string(kLevels, '\t') + "<chunk>\n";
  expected += std::string(kLevels + 1, '\t') + "x\n";
  expected += std::string(kLevels, '\t') + "</chunk>\n";
  for (std::size_t depth = kLevels - 1; depth >= 1; --depth) {
    expected += std::string(depth, '\t') + "</chunk>\n";
  }
  EXPECT_EQ(export_text(tree), expected + "</test>");
}

}  // namespace
}  // namespace morvex
