// Tests of the XML text writer, checked against the literal procedure.
#include "core/xml/xml_writer.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/xml/xml_element.hpp"
#include "support/literal_xml_writer.hpp"

namespace morvex {
namespace {

using test_support::literal_write_xml;

// The literal writer set to a "\n" line break and a tab indent, the settings under which it must
// match write_xml.
std::string literal_tab_xml(const ExportElement& root) {
  return literal_write_xml(root, "\n", "\t");
}

// Both writers must give the same text on every table case.
const std::vector<std::pair<const char*, std::string (*)(const ExportElement&)>> kWriters = {
    {"fast", write_xml},
    {"literal", literal_tab_xml},
};

// An element with only a name and a text.
ExportElement with_text(std::string name, std::string text) {
  ExportElement element(std::move(name));
  element.set_text(std::move(text));
  return element;
}

// An element with only a name and one attribute.
ExportElement with_attribute(std::string name, std::string attribute, std::string value) {
  ExportElement element(std::move(name));
  element.add_attribute(std::move(attribute), std::move(value));
  return element;
}

// The fold appends the children in argument order; each is taken by value and moved in.
template <class... Children>
ExportElement parent_of(std::string name, Children... children) {
  ExportElement element(std::move(name));
  (element.append_child(std::move(children)), ...);
  return element;
}

// One case: how to build the element tree, and the text both writers must give for it.
struct WriterCase {
  const char* label;
  std::function<ExportElement()> build;
  std::string expected;
};

class WriterCaseTest : public ::testing::TestWithParam<WriterCase> {};

// Both writers get the same root. SCOPED_TRACE names the writer in a failure.
TEST_P(WriterCaseTest, BothWritersGiveTheExpectedText) {
  const ExportElement root = GetParam().build();
  for (const auto& [writer_name, writer] : kWriters) {
    SCOPED_TRACE(writer_name);
    EXPECT_EQ(writer(root), GetParam().expected);
  }
}

// Short forms, empty and line-split texts, and the "\r" removal per level.
const WriterCase kShapeCases[] = {
    {"EmptyRoot", [] { return ExportElement("test"); }, "<test/>"},
    {"AttributeOnly", [] { return with_attribute("chunk", "type", "GN"); }, "<chunk type=\"GN\"/>"},
    {"EmptyText", [] { return with_text("chunk", ""); }, "<chunk>\n</chunk>"},
    {"TwoLines", [] { return with_text("chunk", "a\nb"); }, "<chunk>\n\ta\n\tb\n</chunk>"},
    {"FinalLineFeedIsNoLine", [] { return with_text("chunk", "a\n"); }, "<chunk>\n\ta\n</chunk>"},
    {"LoneLineFeed", [] { return with_text("chunk", "\n"); }, "<chunk>\n\t\n</chunk>"},
    {"EmptyLineBetween", [] { return with_text("chunk", "a\n\nb"); },
     "<chunk>\n\ta\n\t\n\tb\n</chunk>"},
    {"CarriageReturnLineFeed", [] { return with_text("chunk", "x\r\ny"); },
     "<chunk>\n\tx\n\ty\n</chunk>"},
    {"CarriageReturnOnLastPiece", [] { return with_text("chunk", "a\r"); },
     "<chunk>\n\ta\n</chunk>"},
    {"OnlyOneCarriageReturnPerLevel", [] { return with_text("chunk", "a\r\r\nb\r\r"); },
     "<chunk>\n\ta\r\n\tb\r\n</chunk>"},
    {"LoneCarriageReturnLeavesEmptyLine", [] { return with_text("chunk", "\r"); },
     "<chunk>\n\t\n</chunk>"},
    {"ChildText", [] { return parent_of("test", with_text("chunk", "a")); },
     "<test>\n\t<chunk>\n\t\ta\n\t</chunk>\n</test>"},
    {"CarriageReturnsAtDepthTwo",
     [] { return parent_of("test", with_text("chunk", "a\r\r\r\nb")); },
     "<test>\n\t<chunk>\n\t\ta\r\n\t\tb\n\t</chunk>\n</test>"},
    {"CarriageReturnsAtDepthThree",
     [] { return parent_of("r", parent_of("a", with_text("b", "x\r\r\r\r\n\r\r"))); },
     "<r>\n\t<a>\n\t\t<b>\n\t\t\tx\r\n\t\t\t\n\t\t</b>\n\t</a>\n</r>"},
    {"ChildBeforeText",
     [] {
       // The text is set after the child exists, but the output puts the child first and the
       // text's lines after it.
       ExportElement p = parent_of("p", ExportElement("c"));
       p.set_text("t1\nt2");
       return p;
     },
     "<p>\n\t<c/>\n\tt1\n\tt2\n</p>"},
    {"ChildrenWithEmptyText",
     [] {
       // On d an empty text still forces the long form with an empty body. On p, which has
       // children, the empty text adds no line.
       ExportElement p = parent_of("p", ExportElement("c"), with_text("d", ""));
       p.set_text("");
       return p;
     },
     "<p>\n\t<c/>\n\t<d>\n\t</d>\n</p>"},
    {"ChildrenWithLineFeedText",
     [] {
       // A lone line feed adds one empty, indented line after the children.
       ExportElement p = parent_of("p", ExportElement("c"));
       p.set_text("\n");
       return p;
     },
     "<p>\n\t<c/>\n\t\n</p>"},
    {"TextReplaced",
     [] {
       // A second set_text replaces the first; only "new" is written.
       ExportElement e = with_text("c", "old");
       e.set_text("new");
       return e;
     },
     "<c>\n\tnew\n</c>"},
    {"ViewedTextReplacesCopiedText",
     [] {
       // A viewed text replaces a copied one in the same way.
       ExportElement e = with_text("c", "old");
       e.set_text_view("new");
       return e;
     },
     "<c>\n\tnew\n</c>"},
    {"ViewWithoutCharactersIsPresentText",
     [] {
       // A default string_view has no characters yet counts as a text: the element takes the long
       // form, not "<chunk/>".
       ExportElement e = ExportElement::with_name_view("chunk");
       e.set_text_view(std::string_view());
       return e;
     },
     "<chunk>\n</chunk>"},
    {"ViewedNamesAttributesAndTexts",
     [] {
       // The view variants write exactly like the copying ones: escaping, "\r\n" splitting and
       // short forms. append_child_with_name_view hands back the new child, so its text is set in
       // place.
       ExportElement e = ExportElement::with_name_view("r");
       e.add_attribute_view("type", "a\"b");
       e.append_child_with_name_view("c").set_text_view("x\r\ny");
       e.append_child_with_name_view("d");
       return e;
     },
     "<r type=\"a&quot;b\">\n\t<c>\n\t\tx\n\t\ty\n\t</c>\n\t<d/>\n</r>"},
};
// Instantiates the shape cases, each test named by its label.
INSTANTIATE_TEST_SUITE_P(Shapes, WriterCaseTest, ::testing::ValuesIn(kShapeCases),
                         [](const auto& info) { return std::string(info.param.label); });

// Escaping, the first-CDATA rule, and tags split by line feeds.
const WriterCase kContentCases[] = {
    {"EscapesText", [] { return with_text("c", "a<b & c"); }, "<c>\n\ta&lt;b &amp; c\n</c>"},
    {"EscapesApostrophe", [] { return with_text("c", "l'arbre"); }, "<c>\n\tl&apos;arbre\n</c>"},
    {"EscapesAllFive", [] { return with_text("c", "&<>'\""); },
     "<c>\n\t&amp;&lt;&gt;&apos;&quot;\n</c>"},
    {"KeepsOtherCharacters", [] { return with_text("c", "\xc3\xa9\t\x01 z"); },
     "<c>\n\t\xc3\xa9\t\x01 z\n</c>"},
    {"KeepsCdata", [] { return with_text("c", "<![CDATA[a<b]]>"); },
     "<c>\n\t<![CDATA[a<b]]>\n</c>"},
    {"KeepsOnlyFirstCdata", [] { return with_text("c", "x<![CDATA[a]]>y<![CDATA[b]]>"); },
     "<c>\n\tx<![CDATA[a]]>y&lt;![CDATA[b]]&gt;\n</c>"},
    {"UnterminatedCdata", [] { return with_text("c", "<![CDATA[a"); },
     "<c>\n\t&lt;![CDATA[a\n</c>"},
    {"CloseBeforeOpenIsNoCdata", [] { return with_text("c", "]]><![CDATA[x"); },
     "<c>\n\t]]&gt;&lt;![CDATA[x\n</c>"},
    {"CdataLineFeedsSplitLines",
     [] { return parent_of("r", with_text("c", "a&<![CDATA[1\r\n<2>\n]]>&b")); },
     "<r>\n\t<c>\n\t\ta&amp;<![CDATA[1\n\t\t<2>\n\t\t]]>&amp;b\n\t</c>\n</r>"},
    {"EscapesAttributeValue", [] { return with_attribute("c", "type", "a\"<&b"); },
     "<c type=\"a&quot;&lt;&amp;b\"/>"},
    {"AttributeValueHasNoCdataRule", [] { return with_attribute("c", "v", "<![CDATA[x]]>"); },
     "<c v=\"&lt;![CDATA[x]]&gt;\"/>"},
    {"AttributesInOrderWithDuplicates",
     [] {
       // Attributes are written in insertion order, and a repeated name is written again rather
       // than merged.
       ExportElement e("c");
       e.add_attribute("b", "1");
       e.add_attribute("a", "2");
       e.add_attribute("b", "3");
       return e;
     },
     "<c b=\"1\" a=\"2\" b=\"3\"/>"},
    {"RootAttributeLineFeedIsKept", [] { return with_attribute("c", "type", "a\r\nb"); },
     "<c type=\"a\r\nb\"/>"},
    {"ChildAttributeLineFeedIsReindented",
     [] { return parent_of("r", with_attribute("c", "type", "a\r\r\nb")); },
     "<r>\n\t<c type=\"a\r\n\tb\"/>\n</r>"},
    {"NamesWrittenAsStored",
     [] { return parent_of("r", parent_of("x\r\ny", with_attribute("", "a\nb", ""))); },
     "<r>\n\t<x\n\ty>\n\t\t< a\n\t\tb=\"\"/>\n\t</x\n\ty>\n</r>"},
};
// Instantiates the content cases, each test named by its label.
INSTANTIATE_TEST_SUITE_P(Content, WriterCaseTest, ::testing::ValuesIn(kContentCases),
                         [](const auto& info) { return std::string(info.param.label); });

// The oracle follows the procedure for any line break and indentation: with
// "\r\n" the "\r" of each copied line break is removed again by the parent.
TEST(LiteralXmlWriterTest, FollowsOtherLineBreaksAndIndentations) {
  // With "\r\n" as the line break and two spaces as the indent, the same tree must come out in
  // that layout.
  const ExportElement root = parent_of("r", with_text("c", "a\nb"));
  EXPECT_EQ(literal_write_xml(root, "\r\n", "  "),
            "<r>\r\n  <c>\r\n    a\r\n    b\r\n  </c>\r\n</r>");
  // With "|" and "." the structure of every break and indent is visible in the expected text.
  EXPECT_EQ(literal_write_xml(root, "|", "."), "<r>|.<c>|.a|.b|</c>||</r>");
}

// Random element trees that mix every rule: texts and attribute values built
// from line feeds, runs of "\r", CDATA markers and escaped characters, names
// holding line feeds, empty texts, wide levels and long chains.
class TreeGenerator {
 public:
  // A seed fixes the whole tree. Each pick call advances random_, so reordering the calls changes
  // which trees a given seed yields.
  explicit TreeGenerator(std::uint32_t seed) : random_(seed) {}

  // One tree in six is a chain 5 to 44 deep. Otherwise the depth is 1 to 7 with 0 to 3 children
  // per element.
  ExportElement tree() {
    const bool chain = pick(6) == 0;
    return element(0, chain ? 5 + pick(40) : 1 + pick(7), chain);
  }

 private:
  // Uniform in [0, bound - 1]; every caller passes a bound above zero.
  std::size_t pick(std::size_t bound) {
    return std::uniform_int_distribution<std::size_t>(0, bound - 1)(random_);
  }

  // Zero to eight pieces. The CDATA markers are listed twice, so they are drawn twice as often.
  std::string text() {
    static const char* const kPieces[] = {
        "a",    "bc",     "\xc3\xa9",  "\n",  "\r",        "\r\n", "\r\r\r\n", "\r\r",
        "\n\n", "\r\n\r", "<![CDATA[", "]]>", "<![CDATA[", "]]>",  "&",        "<",
        ">",    "'",      "\"",        "\t",  " ",         "\x01"};
    std::string text;
    for (std::size_t n = pick(9); n > 0; --n) {
      text += kPieces[pick(std::size(kPieces))];
    }
    return text;
  }

  // Besides plain names, some hold "\r\n", "\r" runs or a lone line feed, which the writers must
  // split and re-indent like text. "chunk" is listed twice.
  std::string name() {
    static const char* const kNames[] = {"chunk",  "test",      "a", "chunk",
                                         "n\r\nm", "x\r\r\r\n", "\n"};
    return kNames[pick(std::size(kNames))];
  }

  // depth counts from 0. Children are added only while depth + 1 < max_depth, so the deepest
  // element sits at max_depth - 1.
  ExportElement element(std::size_t depth, std::size_t max_depth, bool chain) {
    ExportElement e(name());
    // One element in four gets 0 to 2 attributes. A third of them are named "a\r\nb" instead of
    // "type".
    for (std::size_t n = pick(4) == 0 ? pick(3) : 0; n > 0; --n) {
      e.add_attribute(pick(3) == 0 ? "a\r\nb" : "type", text());
    }
    if (depth + 1 < max_depth) {
      const std::size_t children = chain ? 1 : pick(4);
      for (std::size_t n = 0; n < children; ++n) {
        e.append_child(element(depth + 1, max_depth, chain));
      }
    }
    // Half of the elements get a text. A fifth of those get an empty one, so the difference
    // between an empty text and no text is exercised.
    if (pick(2) == 0) {
      e.set_text(pick(5) == 0 ? std::string() : text());
    }
    return e;
  }

  std::mt19937 random_;
};

// Each seed builds a fresh generator, so a failing seed reported here rebuilds its tree with
// TreeGenerator(seed).
TEST(XmlWriterDifferentialTest, MatchesLiteralProcedureOnRandomTrees) {
  for (std::uint32_t seed = 1; seed <= 5000; ++seed) {
    const ExportElement root = TreeGenerator(seed).tree();
    const std::string expected = literal_tab_xml(root);
    ASSERT_EQ(write_xml(root), expected) << "seed " << seed;
  }
}

// Large enough that the text grows many times while lines (and the "\r" runs
// at their ends) are open.
TEST(XmlWriterDifferentialTest, MatchesLiteralProcedureWhileTheTextGrows) {
  // 3000 generated trees under one root, so the expected text passes 1 MiB, as the assertion below
  // requires.
  ExportElement root("test");
  for (std::uint32_t seed = 1; seed <= 3000; ++seed) {
    root.append_child(TreeGenerator(seed).tree());
  }
  const std::string expected = literal_tab_xml(root);
  ASSERT_GT(expected.size(), 1u << 20);
  EXPECT_EQ(write_xml(root), expected);
}

// Names, attribute names and values longer than a step of the text's growth,
// at its start and after what other elements wrote: every piece of a tag
// finds its room, however long.
TEST(XmlWriterRoomTest, LongNamesAndAttributesFitAnywhere) {
  // The root's name, attribute name and value are 70000 characters each. The value is all
  // ampersands, so it grows fivefold when escaped.
  const std::string long_name(70000, 'n');
  const std::string long_value(70000, '&');
  ExportElement root(long_name);
  root.add_attribute(long_name, long_value);
  // Child sizes sit on either side of 32 and 65536. Each child also has an empty attribute "b",
  // and odd sizes get a text of that length.
  for (const std::size_t size : {1u, 8u, 31u, 32u, 33u, 65535u, 65536u, 65537u}) {
    ExportElement child(std::string(size, 'c'));
    child.add_attribute(std::string(size, 'a'), std::string(size, '"'));
    child.add_attribute("b", "");
    if (size % 2 == 1) {
      child.set_text(std::string(size, 't'));
    }
    root.append_child(std::move(child));
  }
  EXPECT_EQ(write_xml(root), literal_tab_xml(root));
}

// Builds the chain bottom-up in a loop. The innermost element holds the text and depth elements
// are made in all, so depth 1 is the leaf alone.
ExportElement chain(std::size_t depth, const std::string& leaf_text) {
  ExportElement element = with_text("c", leaf_text);
  for (std::size_t level = 1; level < depth; ++level) {
    ExportElement parent("c");
    parent.append_child(std::move(element));
    element = std::move(parent);
  }
  return element;
}

// Deep enough that a recursive walk over the elements would exhaust the stack.
TEST(XmlWriterDepthTest, WritesDeepChain) {
  // 4000 nested elements, far deeper than the default stack would survive if the writer recursed
  // once per element.
  constexpr std::size_t kDepth = 4000;
  // The leaf text's two "\r" are removed by the leaf and its parent, one per level, so the
  // expected line is "x" alone.
  const ExportElement root = chain(kDepth, "x\r\r");
  std::string expected;
  for (std::size_t depth = 0; depth < kDepth; ++depth) {
    expected += std::string(depth, '\t') + "<c>\n";
  }
  expected += std::string(kDepth, '\t') + "x\n";
  // Counts down from kDepth - 1 to 0 without wrapping the unsigned value. The outermost closing
  // tag has no line feed after it.
  for (std::size_t depth = kDepth; depth-- > 0;) {
    expected += std::string(depth, '\t') + "</c>" + (depth == 0 ? "" : "\n");
  }
  EXPECT_EQ(write_xml(root), expected);
}

// Copied strings belong to the element: they stay as they were copied when
// the caller's strings change or die, and when the element is moved into a
// parent, moved again as its parent's children grow, or moved over another.
TEST(ExportElementTest, CopiesOutliveTheirSources) {
  // The child is built from strings that are overwritten right after copying. It is then moved
  // into root, moved again as root gains 40 more children, and root itself is moved over an
  // existing element.
  ExportElement root("r");
  {
    std::string name = "c";
    std::string attribute = "type";
    // 40 characters, so the copy cannot sit in the string object itself.
    std::string value(40, 'v');  // beyond any small-string buffer
    std::string text = "t";
    ExportElement child(name);
    child.add_attribute(attribute, value);
    child.set_text(text);
    // Each source is overwritten with '?' after its copy was made. The output must still show the
    // original characters.
    for (std::string* source : {&name, &attribute, &value, &text}) {
      source->assign(50, '?');
    }
    root.append_child(std::move(child));
  }
  // Forty more children, so root's child storage has to grow while the first child is inside it.
  for (int n = 0; n < 40; ++n) {
    root.append_child(ExportElement(std::string(20, 'e')));
  }
  // Move assignment over an element that already holds a name.
  ExportElement moved_over("old");
  moved_over = std::move(root);
  std::string expected = "<r>\n\t<c type=\"" + std::string(40, 'v') + "\">\n\t\tt\n\t</c>";
  for (int n = 0; n < 40; ++n) {
    expected += "\n\t<" + std::string(20, 'e') + "/>";
  }
  EXPECT_EQ(write_xml(moved_over), expected + "\n</r>");
}

TEST(ExportElementTest, ReleasesVeryDeepTrees) {
  // A 300000-deep chain, whose release must not recurse once per level.
  ExportElement root = chain(300000, "leaf");
  // Moving over a deep tree releases the old one without recursion too.
  root = chain(300000, "other");
  // After the move, root holds the new chain: one child, whose own single child is intact.
  ASSERT_EQ(root.children().size(), 1u);
  EXPECT_EQ(root.children()[0].children().size(), 1u);
}

}  // namespace
}  // namespace morvex
