// Writing a tree as the export format straight from its flat arrays, in one walk.
#include "core/xml/tree_export.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/decimal.hpp"

namespace morvex {
namespace {

// The per-node lines, written whole in place through a room of the
// diagnostic output: a wide tree prints one short line per leaf. Consecutive
// lines mostly share their level and count their position up by one, so the
// line's start ("lvl : {lvl} ; i : ") is kept for its level and the
// positions are written by stepping the last one's digits.
class VisitLines {
 public:
  explicit VisitLines(DiagnosticOutput& out) : out_(out), room_(out.open_room()) {}

  // Prints "lvl : {lvl} ; i : {i}" and its line feed.
  Status<> print(std::uint64_t lvl, std::uint64_t i) {
    MORVEX_TRY(out_.ensure_room(room_, kMaxLine));
    if (start_size_ == 0 || lvl != start_level_) {
      keep_start(lvl);
    }
    char* at = room_.at;
    // The whole start array is copied: a fixed size copies without a call,
    // and its spare bytes stay within the room for the line.
    std::memcpy(at, start_, kStartRoom);
    at = position_.write(at + start_size_, i);
    *at++ = '\n';
    room_.at = at;
    return {};
  }

  // Hands the lines printed so far to the output; prints no more.
  Status<> close() { return out_.close_room(room_.at); }

 private:
  static constexpr std::string_view kLevelLabel = "lvl : ";
  static constexpr std::string_view kPositionLabel = " ; i : ";
  // The longest start of a line, rounded up so that it is copied whole in a
  // few fixed-size stores.
  static constexpr std::size_t kStartRoom = 40;
  static_assert(kLevelLabel.size() + kMaxDecimalDigits + kPositionLabel.size() <= kStartRoom);
  // The most bytes a line takes.
  static constexpr std::size_t kMaxLine =
      kLevelLabel.size() + kMaxDecimalDigits + kPositionLabel.size() + kMaxDecimalDigits + 1;
  static_assert(kStartRoom <= kMaxLine);

  void keep_start(std::uint64_t lvl) {
    std::memcpy(start_, kLevelLabel.data(), kLevelLabel.size());
    char* at = write_decimal(start_ + kLevelLabel.size(), lvl);
    std::memcpy(at, kPositionLabel.data(), kPositionLabel.size());
    start_size_ = static_cast<std::size_t>(at + kPositionLabel.size() - start_);
    start_level_ = lvl;
  }

  DiagnosticOutput& out_;
  DiagnosticOutput::Room room_;
  // The start of the lines of level start_level_, valid once start_size_ is
  // set; the bytes after it within kStartRoom are spare.
  char start_[kStartRoom] = {};
  std::size_t start_size_ = 0;
  std::uint64_t start_level_ = 0;
  SteppedDecimal position_;
};

// The per-node lines sent nowhere: nothing formatted.
class NoVisitLines {
 public:
  Status<> print(std::uint64_t, std::uint64_t) { return {}; }
};

// The elements of the leaves: a leaf's text is never absent, so its element
// never takes the short form. The leaves of a tree mostly lie at one depth,
// whose fixed parts are laid out once.
class LeafWriter {
 public:
  // Writes the element of a leaf with `text`, `depth` deep.
  void write(XmlOutput& xml, PaddedText text, std::size_t depth) {
    if (depth != parts_.depth()) {
      parts_ = XmlOutput::TextElementParts(kStartTag, kEndTag, depth);
    }
    xml.put_text_element(parts_, text);
  }

 private:
  static constexpr std::string_view kStartTag = "<chunk>";
  static constexpr std::string_view kEndTag = "</chunk>";

  XmlOutput::TextElementParts parts_{kStartTag, kEndTag, 1};
};

// The text kept whole until the export ends: nothing handed on between
// elements.
class KeptWhole {
 public:
  Status<> between_elements(XmlOutput&) { return {}; }
};

// The text handed to a sink in batches, between elements.
class HandedOn {
 public:
  explicit HandedOn(XmlSink& sink) : sink_(sink) {}

  Status<> between_elements(XmlOutput& xml) {
    if (xml.size() < XmlSink::kBatch) {
      return {};
    }
    return xml.hand_on(sink_);
  }

 private:
  XmlSink& sink_;
};

// The start tag of a node above the leaves, `depth` deep; with no children
// it is the whole element, in the short form.
void write_inner_start(XmlOutput& xml, std::string_view text, std::size_t depth, bool short_form) {
  xml.start_line(depth);
  xml.put("<chunk type=\"");
  xml.put_escaped(text, depth);
  xml.put(short_form ? "\"/>" : "\">");
}

void write_inner_end(XmlOutput& xml, std::size_t depth) {
  xml.start_line(depth);
  xml.put("</chunk>");
}

// Writes the element of the node at (lvl, i), known to exist, and everything
// under it, `depth` elements below the root. An explicit stack keeps the walk
// off the call stack; every step down lowers the level, so the stack never
// holds more frames than the tree has levels. The stack is the caller's so
// that its storage serves every top-level node.
struct Frame {
  std::span<const std::uint64_t> children;
  std::uint64_t lvl;
};

template <class Lines, class Batches>
Status<> write_node(const Tree& tree, std::uint64_t lvl, std::uint64_t i, XmlOutput& xml,
                    LeafWriter& leaves, Lines& lines, Batches& batches, std::vector<Frame>& stack) {
  if (lvl == 0) {
    leaves.write(xml, tree.text(0, i), 1);
    return {};
  }
  const std::span<const std::uint64_t> top_children = tree.children(lvl, i);
  write_inner_start(xml, tree.text(lvl, i), 1, top_children.empty());
  if (top_children.empty()) {
    return {};
  }
  stack.clear();
  stack.push_back(Frame{top_children, lvl});
  while (!stack.empty()) {
    MORVEX_TRY(batches.between_elements(xml));
    Frame& frame = stack.back();
    // The depth of the frame's children: the root and the frames above.
    const std::size_t depth = stack.size() + 1;
    if (frame.children.empty()) {
      stack.pop_back();
      write_inner_end(xml, depth - 1);
      continue;
    }
    const std::uint64_t child = frame.children.front();
    frame.children = frame.children.subspan(1);
    const std::uint64_t child_lvl = frame.lvl - 1;
    MORVEX_TRY(lines.print(child_lvl, child));
    if (child >= tree.level_size(child_lvl)) {
      return index_out_of_bounds(tree.level_size(child_lvl), child);
    }
    if (child_lvl == 0) {
      leaves.write(xml, tree.text(0, child), depth);
      continue;
    }
    const std::span<const std::uint64_t> children = tree.children(child_lvl, child);
    write_inner_start(xml, tree.text(child_lvl, child), depth, children.empty());
    if (!children.empty()) {
      stack.push_back(Frame{children, child_lvl});
    }
  }
  return {};
}

// Writes the root and, inside it, the element of each node of the top level.
template <class Lines, class Batches>
Status<> write_tree(const Tree& tree, XmlOutput& xml, Lines& lines, Batches& batches) {
  const std::size_t top_size =
      tree.level_count() == 0 ? 0 : tree.level_size(tree.level_count() - 1);
  xml.start_line(0);
  if (top_size == 0) {
    xml.put("<test/>");
    return {};
  }
  xml.put("<test>");
  const std::uint64_t top = tree.level_count() - 1;
  std::vector<Frame> stack;
  LeafWriter leaves;
  for (std::uint64_t i = 0; i < top_size; ++i) {
    MORVEX_TRY(batches.between_elements(xml));
    MORVEX_TRY(lines.print(top, i));
    MORVEX_TRY(write_node(tree, top, i, xml, leaves, lines, batches, stack));
  }
  xml.start_line(0);
  xml.put("</test>");
  return {};
}

// The export with its lines on `out`, its text handed on as `batches` says.
template <class Batches>
Result<XmlText> export_with_lines(const Tree& tree, DiagnosticOutput& out, Batches& batches) {
  XmlOutput xml;
  VisitLines lines(out);
  Status<> written = write_tree(tree, xml, lines, batches);
  // The lines printed before a failed lookup stay printed, and the lookup's
  // error is the one reported.
  Status<> closed = lines.close();
  MORVEX_TRY(std::move(written));
  MORVEX_TRY(std::move(closed));
  MORVEX_TRY(out.finish());
  return std::move(xml).take();
}

template <class Batches>
Result<XmlText> export_without_lines(const Tree& tree, Batches& batches) {
  XmlOutput xml;
  NoVisitLines lines;
  MORVEX_TRY(write_tree(tree, xml, lines, batches));
  return std::move(xml).take();
}

// The rest of a text handed on in batches.
Status<> hand_on_rest(Result<XmlText> rest, XmlSink& sink) {
  MORVEX_ASSIGN_OR_RETURN(const XmlText text, std::move(rest));
  return sink.write(text.view());
}

}  // namespace

Result<XmlText> export_tree_xml(const Tree& tree, DiagnosticOutput& out) {
  KeptWhole kept;
  return export_with_lines(tree, out, kept);
}

Result<XmlText> export_tree_xml(const Tree& tree, NoLines) {
  KeptWhole kept;
  return export_without_lines(tree, kept);
}

Status<> export_tree_xml(const Tree& tree, DiagnosticOutput& out, XmlSink& sink) {
  HandedOn batches(sink);
  return hand_on_rest(export_with_lines(tree, out, batches), sink);
}

Status<> export_tree_xml(const Tree& tree, NoLines, XmlSink& sink) {
  HandedOn batches(sink);
  return hand_on_rest(export_without_lines(tree, batches), sink);
}

}  // namespace morvex
