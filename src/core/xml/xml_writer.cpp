// One-pass XML text writer: every line is written once, at its final depth.
//
// The export format is defined by re-indenting each element's finished text
// inside its parent, which copies every line once per enclosing element. The
// result of those repeated steps is known in advance: a line that lies k
// elements below the root gets k tabs and loses min(k, its trailing "\r"
// count) characters. So the writer walks the tree once and writes each line
// directly with its depth, where a start or end tag of an element at depth d
// lies d levels deep and the lines of its text d + 1.
#include "core/xml/xml_writer.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "core/base/padded_text.hpp"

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
// piece is copied through a raw cursor. Every write makes sure of its own room
// before it writes; only the loops over a text's characters write unchecked,
// after asking once for the room that the rest of the text can take. The
// cursor is rebased whenever the string grows. The string is resized a step
// at a time within its reserved capacity, so that little more of it is filled
// than is written. Nothing is reserved up front: reserving a guessed length
// measured slower from Python, as the allocator then took fresh pages from
// the system on every export instead of reusing freed ones.
class XmlOutput {
 public:
  XmlOutput() : cursor_(text_.data()) {}
  // The cursor points into the output's own string.
  XmlOutput(const XmlOutput&) = delete;
  XmlOutput& operator=(const XmlOutput&) = delete;

  // Starts a line `depth` tabs deep: a line feed ends the previous line, if
  // there is one.
  void start_line(std::size_t depth) {
    need(depth + 1);
    start_line_unchecked(depth);
  }

  // Writes `bytes`.
  void put(std::string_view bytes) {
    need(bytes.size());
    put_unchecked(bytes);
  }

  // Writes `text` unchanged on the current line, which lies `depth` deep; a
  // line feed in it ends the line and starts the next at the same depth,
  // since more always follows on a tag or inside a CDATA section.
  void put_raw(std::string_view text, std::size_t depth) {
    need(text.size());
    const char* from = text.data();
    const char* const end = from + text.size();
    while (true) {
      char* out = cursor_;
      while (from != end && *from != '\n') {
        *out++ = *from++;
      }
      cursor_ = out;
      if (from == end) {
        return;
      }
      ++from;
      end_line(depth);
      need(depth + 1 + static_cast<std::size_t>(end - from));
      start_line_unchecked(depth);
    }
  }

  // Writes an attribute value escaped on the current line, which lies `depth`
  // deep; a line feed in it starts the next line as in put_raw.
  void put_escaped(std::string_view value, std::size_t depth) {
    need(kMaxEntity * value.size());
    const char* from = value.data();
    const char* const end = from + value.size();
    while ((from = copy_plain(from, end)) != end) {
      const char c = *from++;
      if (c != '\n') {
        put_unchecked(entity_of(c));
        continue;
      }
      end_line(depth);
      need(depth + 1 + kMaxEntity * static_cast<std::size_t>(end - from));
      start_line_unchecked(depth);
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
    start_line_unchecked(depth);
    const char* from = text.data();
    const char* const end = from + text.size();
    // Only the first "<![CDATA[" of a text may open a section kept unchanged.
    bool first_open_ahead = true;
    while ((from = copy_plain(from, end)) != end) {
      const std::string_view rest(from, static_cast<std::size_t>(end - from));
      const char c = *from++;
      if (c == '\n') {
        end_line(depth);
        if (from != end) {
          need(depth + 1 + kMaxEntity * static_cast<std::size_t>(end - from));
          start_line_unchecked(depth);
        }
        continue;
      }
      if (c == '<' && first_open_ahead && rest.starts_with(kCdataOpen)) {
        first_open_ahead = false;
        const std::size_t close = rest.find(kCdataClose);
        if (close != std::string_view::npos) {
          const std::size_t section = close + kCdataClose.size();
          put_raw(rest.substr(0, section), depth);
          from = rest.data() + section;
          need(kMaxEntity * static_cast<std::size_t>(end - from));
          continue;
        }
      }
      put_unchecked(entity_of(c));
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
  // A run of tabs that short is written as one fixed-size store.
  static constexpr char kTabs[kPadding] = {'\t', '\t', '\t', '\t', '\t', '\t', '\t', '\t',
                                           '\t', '\t', '\t', '\t', '\t', '\t', '\t', '\t',
                                           '\t', '\t', '\t', '\t', '\t', '\t', '\t', '\t',
                                           '\t', '\t', '\t', '\t', '\t', '\t', '\t', '\t'};
  // Bytes added to the string at a time, unless a write needs more.
  static constexpr std::size_t kGrowStep = 64 * 1024;

  // Makes sure that `count` more bytes fit after the cursor, and kPadding
  // more that a write may overrun before moving the cursor back.
  void need(std::size_t count) {
    if (static_cast<std::size_t>(text_.data() + text_.size() - cursor_) < count + kPadding) {
      grow(count + kPadding);
    }
  }

  void grow(std::size_t count) {
    const std::size_t used = static_cast<std::size_t>(cursor_ - text_.data());
    const std::size_t size = used + std::max(count, kGrowStep);
    if (size > text_.capacity()) {
      text_.reserve(std::max(size, 2 * text_.capacity()));
    }
    text_.resize(size);
    cursor_ = text_.data() + used;
  }

  // start_line within room for depth + 1 bytes.
  void start_line_unchecked(std::size_t depth) {
    char* out = cursor_;
    if (out != text_.data()) {
      *out++ = '\n';
    }
    if (depth <= kPadding) {
      std::memcpy(out, kTabs, kPadding);
    } else {
      std::memset(out, '\t', depth);
    }
    out += depth;
    cursor_ = out;
  }

  // Ends the current line, `depth` deep: each enclosing element removed one
  // trailing "\r" as long as one was left. The removal cannot run past the
  // start of the line: a line at depth 1 or more starts after a tab.
  void end_line(std::size_t depth) {
    char* out = cursor_;
    for (std::size_t removed = 0; removed < depth && out[-1] == '\r'; ++removed) {
      --out;
    }
    cursor_ = out;
  }

  // put within room for the bytes.
  void put_unchecked(std::string_view bytes) {
    std::memcpy(cursor_, bytes.data(), bytes.size());
    cursor_ += bytes.size();
  }

  // Copies bytes from `from` up to the first character that escaped text
  // stops at (or up to `end`), within room for them; returns where the copy
  // stopped.
  const char* copy_plain(const char* from, const char* end) {
    char* out = cursor_;
    while (from != end && !is_stop(*from)) {
      *out++ = *from++;
    }
    cursor_ = out;
    return from;
  }

  std::string text_;
  char* cursor_;
};

void write_start_tag(XmlOutput& out, const ExportElement& element, std::size_t depth,
                     bool short_form) {
  out.start_line(depth);
  out.put("<");
  out.put_raw(element.name(), depth);
  for (const ExportAttribute& attribute : element.attributes()) {
    out.put(" ");
    out.put_raw(attribute.name, depth);
    out.put("=\"");
    out.put_escaped(attribute.value, depth);
    out.put("\"");
  }
  out.put(short_form ? "/>" : ">");
}

void write_end_tag(XmlOutput& out, const ExportElement& element, std::size_t depth) {
  out.start_line(depth);
  out.put("</");
  out.put_raw(element.name(), depth);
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

  // Writes `element`, a child of the innermost open element (or the root),
  // whole when it has no children, else its start tag, leaving it open.
  auto enter = [&](const ExportElement& element) {
    const std::size_t depth = stack.size();
    if (!element.children().empty()) {
      write_start_tag(out, element, depth, false);
      stack.push_back(Frame{&element, 0});
      return;
    }
    write_start_tag(out, element, depth, !element.has_text());
    if (element.has_text()) {
      out.put_text(*element.text(), depth + 1);
      write_end_tag(out, element, depth);
    }
  };

  enter(root);
  while (!stack.empty()) {
    Frame& frame = stack.back();
    const std::span<const ExportElement> children = frame.element->children();
    if (frame.next_child < children.size()) {
      enter(children[frame.next_child++]);
      continue;
    }
    const ExportElement& element = *frame.element;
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
