// The export format's writing procedure, followed step by step.
#include "support/literal_xml_writer.hpp"

#include <cstddef>
#include <vector>

namespace morvex::test_support {
namespace {

// Replaces each of the five markup characters with its entity, so that an attribute value can hold
// either quote inside its double quotes. Every other byte, control characters included, is copied
// unchanged.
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

// Escapes the text except for its first CDATA section, which is copied verbatim from "<![CDATA["
// through the first "]]>" after it. With no opening, or no closing after the opening, the whole
// text is escaped. Any later section is escaped like plain text.
std::string character_content(std::string_view text) {
  const std::size_t open = text.find("<![CDATA[");
  if (open == std::string_view::npos) {
    return escape(text);
  }
  const std::size_t close = text.find("]]>", open);
  if (close == std::string_view::npos) {
    return escape(text);
  }
  // Skips the three bytes of "]]>". For "a<![CDATA[x]]>b", open is 1, close is 11 and after is 14,
  // so the result is "a", then "<![CDATA[x]]>", then "b".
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
  // A body ending in a line feed would otherwise yield a trailing empty piece, and that piece
  // would become an indented blank line.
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

// Each child is written in full before its text is split into lines, so a child nested d levels
// deep gets d copies of `ind`. The split is on '\n' alone and strips a trailing '\r', which lets
// an `nl` of "\r\n" split cleanly. An element whose text is present but empty has no body lines,
// so it is written as "<a>", then `nl`, then "</a>".
std::string literal_write_xml(const ExportElement& element, std::string_view nl,
                              std::string_view ind) {
  const std::string name(element.name());
  std::string text = "<" + name;
  for (const ExportAttribute& attribute : element.attributes()) {
    text += " " + std::string(attribute.name) + "=\"" + escape(attribute.value) + "\"";
  }
  // Only an element with no children and no text at all is self-closing. A present empty text
  // still gets separate open and close tags.
  if (element.children().empty() && !element.text().has_value()) {
    return text + "/>";
  }
  text += ">";
  std::string body;
  for (const ExportElement& child : element.children()) {
    body += literal_write_xml(child, nl, ind);
    // Ending each child with `nl` puts the element's text on a line of its own after the last
    // child.
    body += nl;
  }
  if (element.text().has_value()) {
    body += character_content(*element.text());
  }
  for (const std::string& line : lines_of(body)) {
    text += std::string(nl) + std::string(ind) + line;
  }
  return text + std::string(nl) + "</" + name + ">";
}

}  // namespace morvex::test_support
