// One-pass XML text writer: every line is written once, at its final depth.
//
// The export format is defined by re-indenting each element's finished text
// inside its parent, which copies every line once per enclosing element. The
// result of those repeated steps is known in advance: a line that lies k
// elements below the root gets k tabs and loses min(k, its trailing "\r"
// count) characters. So the writer walks the tree once and writes each line
// directly with its depth, where a start or end tag of an element at depth d
// lies d levels deep and the lines of its text d + 1.
#include "core/xml_writer.hpp"

#include <array>
#include <cstddef>
#include <cstring>
#include <string_view>
#include <vector>

namespace morvex {
namespace {

constexpr std::string_view kCdataOpen = "<![CDATA[";
constexpr std::string_view kCdataClose = "]]>";

// Characters that interrupt a run of escaped text: the line feed and the five
// characters written as entities.
constexpr std::array<bool, 256> kEscapedStops = [] {
  std::array<bool, 256> stops{};
  for (unsigned char c : std::string_view("\n&<>'\"")) {
    stops[c] = true;
  }
  return stops;
}();

std::string_view entity_of(char c) {
  switch (c) {
    case '&':
      return "&amp;";
    case '<':
      return "&lt;";
    case '>':
      return "&gt;";
    case '\'':
      return "&apos;";
    default:
      return "&quot;";
  }
}

// Appends lines to the output. A line is opened by its first character (or by
// a line feed that ends it while still empty), so a piece after a final line
// feed never becomes a line.
class LineWriter {
 public:
  explicit LineWriter(std::string& out) : out_(out) {}

  // The number of enclosing elements of the lines written from now on.
  void set_depth(std::size_t depth) { depth_ = depth; }

  // Writes `text`, which holds no line feed.
  void write_plain(std::string_view text) {
    open_line();
    out_.append(text);
  }

  void write_raw(std::string_view text) {
    while (!text.empty()) {
      const void* found = std::memchr(text.data(), '\n', text.size());
      if (found == nullptr) {
        open_line();
        out_.append(text);
        return;
      }
      const std::size_t stop =
          static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
      open_line();
      out_.append(text.substr(0, stop));
      end_line();
      text.remove_prefix(stop + 1);
    }
  }

  void write_escaped(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
      std::size_t stop = pos;
      while (stop < text.size() && !kEscapedStops[static_cast<unsigned char>(text[stop])]) {
        ++stop;
      }
      open_line();
      out_.append(text.substr(pos, stop - pos));
      if (stop == text.size()) {
        return;
      }
      if (text[stop] == '\n') {
        end_line();
      } else {
        out_.append(entity_of(text[stop]));
      }
      pos = stop + 1;
    }
  }

  // Ends the current line, if one is open.
  void close_line() {
    if (open_) {
      end_line();
    }
  }

 private:
  void open_line() {
    if (open_) {
      return;
    }
    if (!first_) {
      out_.push_back('\n');
    }
    first_ = false;
    out_.append(depth_, '\t');
    line_start_ = out_.size();
    open_ = true;
  }

  // Each enclosing element removes one trailing "\r", if there is one left.
  void end_line() {
    std::size_t removed = 0;
    while (removed < depth_ && out_.size() - removed > line_start_ &&
           out_[out_.size() - 1 - removed] == '\r') {
      ++removed;
    }
    out_.resize(out_.size() - removed);
    open_ = false;
  }

  std::string& out_;
  std::size_t depth_ = 0;
  std::size_t line_start_ = 0;
  bool open_ = false;
  bool first_ = true;
};

void write_start_tag(LineWriter& lines, const ExportElement& element, bool short_form) {
  lines.write_plain("<");
  lines.write_raw(element.name());
  for (const ExportAttribute& attribute : element.attributes()) {
    lines.write_plain(" ");
    lines.write_raw(attribute.name);
    lines.write_plain("=\"");
    lines.write_escaped(attribute.value);
    lines.write_plain("\"");
  }
  lines.write_plain(short_form ? "/>" : ">");
  lines.close_line();
}

// Only the first CDATA section of a text is kept unchanged.
void write_text(LineWriter& lines, std::string_view text) {
  const std::size_t open = text.find(kCdataOpen);
  const std::size_t close =
      open == std::string_view::npos ? std::string_view::npos : text.find(kCdataClose, open);
  if (close == std::string_view::npos) {
    lines.write_escaped(text);
  } else {
    const std::size_t after = close + kCdataClose.size();
    lines.write_escaped(text.substr(0, open));
    lines.write_raw(text.substr(open, after - open));
    lines.write_escaped(text.substr(after));
  }
  lines.close_line();
}

void write_end_tag(LineWriter& lines, const ExportElement& element) {
  lines.write_plain("</");
  lines.write_raw(element.name());
  lines.write_plain(">");
  lines.close_line();
}

}  // namespace

std::string write_xml(const ExportElement& root) {
  std::string out;
  LineWriter lines(out);

  struct Frame {
    const ExportElement* element;
    std::size_t next_child;
  };
  std::vector<Frame> stack;

  // Opens `element` as the child of the innermost open element (or as the
  // root); an element in short form is complete at once.
  auto enter = [&](const ExportElement& element) {
    lines.set_depth(stack.size());
    const bool short_form = element.children().empty() && !element.text().has_value();
    write_start_tag(lines, element, short_form);
    if (!short_form) {
      stack.push_back(Frame{&element, 0});
    }
  };

  enter(root);
  while (!stack.empty()) {
    Frame& frame = stack.back();
    const ExportElement& element = *frame.element;
    if (frame.next_child < element.children().size()) {
      enter(element.children()[frame.next_child++]);
      continue;
    }
    const std::size_t depth = stack.size() - 1;
    if (element.text().has_value()) {
      lines.set_depth(depth + 1);
      write_text(lines, *element.text());
    }
    lines.set_depth(depth);
    write_end_tag(lines, element);
    stack.pop_back();
  }
  return out;
}

}  // namespace morvex
