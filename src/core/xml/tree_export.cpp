// Mapping a tree onto XML elements and writing them as the export format.
#include "core/xml/tree_export.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "core/output/decimal.hpp"
#include "core/xml/xml_element.hpp"
#include "core/xml/xml_writer.hpp"

namespace morvex {
namespace {

// The elements view these names and the nodes' data: the tree outlives the
// element tree, which is released before the export returns.
constexpr std::string_view kRootName = "test";
constexpr std::string_view kNodeName = "chunk";
constexpr std::string_view kTypeAttribute = "type";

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

// The line is printed before the lookup, so that the coordinates of a node
// that does not exist are the last line printed.
Result<const Node*> visit(const std::vector<Level>& levels, std::uint64_t lvl, std::uint64_t i,
                          VisitLines& lines) {
  MORVEX_TRY(lines.print(lvl, i));
  return node_at(levels, lvl, i);
}

// Appends to `parent` the element of `node` reached at level `lvl`. Leaves
// and inner nodes are told apart by that level, not by the node's own field.
ExportElement& append_chunk(ExportElement& parent, const Node& node, std::uint64_t lvl) {
  ExportElement& chunk = parent.append_child_with_name_view(kNodeName);
  if (lvl != 0) {
    chunk.add_attribute_view(kTypeAttribute, node.data);
  } else {
    chunk.set_text_view(node.data);
  }
  return chunk;
}

struct Frame {
  ExportElement* element;
  const Node* node;
  std::uint64_t lvl;
  std::size_t next_child;
};

// Appends to `root` the element of the node at (lvl, i) and everything under
// it, each element built where it finally lives. An explicit stack keeps the
// walk off the call stack; every step down lowers the level, so the stack
// never holds more frames than the tree has levels. An element in the stack
// stays put: only the innermost frame's element gets new children. The stack
// is the caller's so that its storage serves every top-level node.
Status<> append_node(ExportElement& root, const std::vector<Level>& levels, std::uint64_t lvl,
                     std::uint64_t i, VisitLines& lines, std::vector<Frame>& stack) {
  stack.clear();
  MORVEX_ASSIGN_OR_RETURN(const Node* top, visit(levels, lvl, i, lines));
  stack.push_back(Frame{&append_chunk(root, *top, lvl), top, lvl, 0});
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next_child == frame.node->children.size()) {
      stack.pop_back();
      continue;
    }
    const std::uint64_t child_lvl = frame.lvl - 1;
    const std::uint64_t child_i = frame.node->children[frame.next_child++];
    MORVEX_ASSIGN_OR_RETURN(const Node* child, visit(levels, child_lvl, child_i, lines));
    stack.push_back(Frame{&append_chunk(*frame.element, *child, child_lvl), child, child_lvl, 0});
  }
  return {};
}

// Appends to `root` the element of each node of the top level, in order.
Status<> append_top_level(ExportElement& root, const std::vector<Level>& levels,
                          VisitLines& lines) {
  if (levels.empty()) {
    return {};
  }
  root.reserve_children(levels.back().size());
  std::vector<Frame> stack;
  for (const Node& node : levels.back()) {
    MORVEX_TRY(append_node(root, levels, node.level, node.index, lines, stack));
  }
  return {};
}

}  // namespace

Result<std::string> export_tree_xml(const Tree& tree, DiagnosticOutput& out) {
  ExportElement root = ExportElement::with_name_view(kRootName);
  VisitLines lines(out);
  Status<> built = append_top_level(root, tree.levels(), lines);
  // The lines printed before a failed lookup stay printed, and the lookup's
  // error is the one reported.
  Status<> closed = lines.close();
  MORVEX_TRY(std::move(built));
  MORVEX_TRY(std::move(closed));
  MORVEX_TRY(out.finish());
  return write_xml(root);
}

}  // namespace morvex
