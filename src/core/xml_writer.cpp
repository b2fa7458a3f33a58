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

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <string_view>
#include <vector>

namespace morvex {
namespace {

constexpr std::string_view kCdataOpen = "<![CDATA[";
constexpr std::string_view kCdataClose = "]]>";
// No character of escaped or raw text takes more room than this once written.
constexpr std::size_t kMaxEntity = 6;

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

bool is_stop(char c) { return kEscapedStops[static_cast<unsigned char>(c)]; }

// The text being written, in a string grown ahead of the writes so that every
// piece is copied through a raw cursor. Callers ask for room (`need`) before
// they write; the cursor, the end of room and the start of the current line
// are rebased whenever the string grows.
class XmlOutput {
 public:
  XmlOutput() {
    text_.resize(kInitialSize);
    cursor_ = line_start_ = text_.data();
  }

  // Makes sure that `count` more bytes fit after the cursor.
  void need(std::size_t count) {
    if (static_cast<std::size_t>(text_.data() + text_.size() - cursor_) < count) {
      grow(count);
    }
  }

  // Starts a line `depth` tabs deep: a line feed ends the previous line, if
  // there is one. Needs room for depth + 1 bytes.
  void start_line(std::size_t depth) {
    if (cursor_ != text_.data()) {
      *cursor_++ = '\n';
    }
    char* const end = cursor_ + depth;
    while (cursor_ != end) {
      *cursor_++ = '\t';
    }
    line_start_ = cursor_;
  }

  // Ends the current line, `depth` deep: each enclosing element removed one
  // trailing "\r" as long as one was left.
  void end_line(std::size_t depth) {
    for (std::size_t removed = 0; removed < depth && cursor_ != line_start_ && cursor_[-1] == '\r';
         ++removed) {
      --cursor_;
    }
  }

  // Writes `bytes`; needs room for them.
  void put(std::string_view bytes) {
    std::memcpy(cursor_, bytes.data(), bytes.size());
    cursor_ += bytes.size();
  }

  // Writes `text` unchanged on the current line, which lies `depth` deep; a
  // line feed in it ends the line and starts the next at the same depth,
  // since more always follows on a tag or inside a CDATA section.
  void put_raw(std::string_view text, std::size_t depth) {
    need(text.size());
    for (std::size_t pos = 0; pos < text.size(); ++pos) {
      if (text[pos] != '\n') {
        *cursor_++ = text[pos];
        continue;
      }
      end_line(depth);
      need(depth + 1 + text.size() - pos);
      start_line(depth);
    }
  }

  // Writes an attribute value escaped on the current line, which lies `depth`
  // deep; a line feed in it starts the next line as in put_raw.
  void put_escaped(std::string_view value, std::size_t depth) {
    need(kMaxEntity * value.size());
    for (std::size_t pos = 0; pos < value.size(); ++pos) {
      const char c = value[pos];
      if (!is_stop(c)) {
        *cursor_++ = c;
      } else if (c != '\n') {
        put(entity_of(c));
      } else {
        end_line(depth);
        need(depth + 1 + kMaxEntity * (value.size() - pos));
        start_line(depth);
      }
    }
  }

  // Writes the lines of a text that lie `depth` deep: escaped, except that
  // the first "<![CDATA[" ... "]]>" is copied unchanged. A final line feed
  // starts no line, and an empty text has none.
  void put_text(std::string_view text, std::size_t depth) {
    if (text.empty()) {
      return;
    }
    need(depth + 1 + kMaxEntity * text.size());
    start_line(depth);
    const char* pos = text.data();
    const char* const end = pos + text.size();
    // Only the first "<![CDATA[" of a text may open a section kept unchanged.
    bool first_open_ahead = true;
    while (pos != end) {
      const char c = *pos;
      if (!is_stop(c)) {
        *cursor_++ = c;
        ++pos;
        continue;
      }
      if (c == '\n') {
        end_line(depth);
        ++pos;
        if (pos != end) {
          need(depth + 1 + kMaxEntity * static_cast<std::size_t>(end - pos));
          start_line(depth);
        }
        continue;
      }
      if (c == '<' && first_open_ahead &&
          std::string_view(pos, static_cast<std::size_t>(end - pos)).starts_with(kCdataOpen)) {
        first_open_ahead = false;
        const std::string_view rest(pos, static_cast<std::size_t>(end - pos));
        const std::size_t close = rest.find(kCdataClose);
        if (close != std::string_view::npos) {
          const std::size_t section = close + kCdataClose.size();
          put_raw(rest.substr(0, section), depth);
          pos += section;
          need(kMaxEntity * static_cast<std::size_t>(end - pos));
          continue;
        }
      }
      put(entity_of(c));
      ++pos;
    }
    // A final line feed has ended the last line already.
    if (text.back() != '\n') {
      end_line(depth);
    }
  }

  // The text written so far.
  std::string take() && {
    text_.resize(static_cast<std::size_t>(cursor_ - text_.data()));
    return std::move(text_);
  }

 private:
  static constexpr std::size_t kInitialSize = 4096;

  void grow(std::size_t count) {
    const std::size_t used = static_cast<std::size_t>(cursor_ - text_.data());
    const std::size_t line = static_cast<std::size_t>(line_start_ - text_.data());
    text_.resize(std::max(2 * text_.size(), used + count));
    cursor_ = text_.data() + used;
    line_start_ = text_.data() + line;
  }

  std::string text_;
  char* cursor_;
  char* line_start_;
};

void write_start_tag(XmlOutput& out, const ExportElement& element, std::size_t depth,
                     bool short_form) {
  out.need(depth + 2);
  out.start_line(depth);
  out.put("<");
  out.put_raw(element.name(), depth);
  for (const ExportAttribute& attribute : element.attributes()) {
    out.need(1);
    out.put(" ");
    out.put_raw(attribute.name, depth);
    out.need(2);
    out.put("=\"");
    out.put_escaped(attribute.value, depth);
    out.need(1);
    out.put("\"");
  }
  out.need(2);
  out.put(short_form ? "/>" : ">");
}

void write_end_tag(XmlOutput& out, const ExportElement& element, std::size_t depth) {
  out.need(depth + 3);
  out.start_line(depth);
  out.put("</");
  out.put_raw(element.name(), depth);
  out.need(1);
  out.put(">");
}

}  // namespace

std::string write_xml(const ExportElement& root) {
  XmlOutput out;

  struct Frame {
    const ExportElement* element;
    std::size_t next_child;
  };
  std::vector<Frame> stack;

  // Opens `element` as the child of the innermost open element (or as the
  // root); an element in short form is complete at once.
  auto enter = [&](const ExportElement& element) {
    const bool short_form = element.children().empty() && !element.has_text();
    write_start_tag(out, element, stack.size(), short_form);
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
    if (element.has_text()) {
      out.put_text(*element.text(), depth + 1);
    }
    write_end_tag(out, element, depth);
    stack.pop_back();
  }
  return std::move(out).take();
}

}  // namespace morvex
