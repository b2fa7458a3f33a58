// The export format's mapping and writing procedure, followed step by step.
#include "support/literal_xml_writer.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace morvex::test_support {
namespace {

std::string escape(std::string_view text) {
  std::string escaped;
  for (char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '\'':
        escaped += "&apos;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

std::string character_content(std::string_view text) {
  const std::size_t open = text.find("<![CDATA[");
  if (open == std::string_view::npos) {
    return escape(text);
  }
  const std::size_t close = text.find("]]>", open);
  if (close == std::string_view::npos) {
    return escape(text);
  }
  const std::size_t after = close + 3;
  return escape(text.substr(0, open)) + std::string(text.substr(open, after - open)) +
         escape(text.substr(after));
}

// The pieces between line feeds, each without one trailing "\r"; an empty
// body has no lines, and the empty piece after a final line feed is no line.
std::vector<std::string> lines_of(const std::string& body) {
  std::vector<std::string> pieces;
  if (body.empty()) {
    return pieces;
  }
  std::size_t start = 0;
  while (true) {
    const std::size_t feed = body.find('\n', start);
    if (feed == std::string::npos) {
      pieces.push_back(body.substr(start));
      break;
    }
    pieces.push_back(body.substr(start, feed - start));
    start = feed + 1;
  }
  if (body.back() == '\n') {
    pieces.pop_back();
  }
  for (std::string& piece : pieces) {
    if (!piece.empty() && piece.back() == '\r') {
      piece.pop_back();
    }
  }
  return pieces;
}

}  // namespace

std::string literal_write_xml(const LiteralElement& element, std::string_view nl,
                              std::string_view ind) {
  std::string text = "<" + element.name;
  for (const auto& [name, value] : element.attributes) {
    text += " " + name + "=\"" + escape(value) + "\"";
  }
  if (element.children.empty() && !element.text.has_value()) {
    return text + "/>";
  }
  text += ">";
  std::string body;
  for (const LiteralElement& child : element.children) {
    body += literal_write_xml(child, nl, ind);
    body += nl;
  }
  if (element.text.has_value()) {
    body += character_content(*element.text);
  }
  for (const std::string& line : lines_of(body)) {
    text += std::string(nl) + std::string(ind) + line;
  }
  return text + std::string(nl) + "</" + element.name + ">";
}

namespace {

LiteralElement chunk(const Tree& tree, std::uint64_t lvl, std::uint64_t i,
                     std::vector<std::string>& lines) {
  lines.push_back("lvl : " + std::to_string(lvl) + " ; i : " + std::to_string(i));
  const std::string data(tree.text(lvl, i).view());
  LiteralElement element{"chunk"};
  if (lvl == 0) {
    element.text = data;
  } else {
    element.attributes.emplace_back("type", data);
  }
  for (std::uint64_t child : tree.children(lvl, i)) {
    element.children.push_back(chunk(tree, lvl - 1, child, lines));
  }
  return element;
}

}  // namespace

LiteralElement literal_export_elements(const Tree& tree, std::vector<std::string>& lines) {
  LiteralElement root{"test"};
  if (tree.level_count() == 0) {
    return root;
  }
  const std::uint64_t top = tree.level_count() - 1;
  for (std::uint64_t i = 0; i < tree.level_size(top); ++i) {
    root.children.push_back(chunk(tree, top, i, lines));
  }
  return root;
}

std::string literal_export_xml(const Tree& tree) {
  std::vector<std::string> lines;
  return literal_write_xml(literal_export_elements(tree, lines), "\n", "\t");
}

}  // namespace morvex::test_support
