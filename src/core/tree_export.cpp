// Mapping a tree onto XML elements and writing them as the export format.
#include "core/tree_export.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/xml_element.hpp"
#include "core/xml_writer.hpp"

namespace morvex {
namespace {

constexpr const char* kRootName = "test";
constexpr const char* kNodeName = "chunk";
constexpr const char* kTypeAttribute = "type";

// The line is printed before the lookup, so that the coordinates of a node
// that does not exist are the last line printed.
Result<const Node*> visit(const std::vector<Level>& levels, std::uint64_t lvl, std::uint64_t i,
                          DiagnosticOutput& out) {
  out.append("lvl : ").append(lvl).append(" ; i : ").append(i);
  MORVEX_TRY(out.end_line());
  if (lvl >= levels.size()) {
    return index_out_of_bounds(levels.size(), lvl);
  }
  const Level& level = levels[lvl];
  if (i >= level.size()) {
    return index_out_of_bounds(level.size(), i);
  }
  return &level[i];
}

// Leaves and inner nodes are told apart by the level they are reached at,
// not by the node's own level field.
ExportElement chunk_of(const Node& node, std::uint64_t lvl) {
  ExportElement chunk(kNodeName);
  if (lvl != 0) {
    chunk.add_attribute(kTypeAttribute, node.data);
  } else {
    chunk.set_text(node.data);
  }
  return chunk;
}

// Builds the element of the node at (lvl, i) and of everything under it. An
// explicit stack keeps the walk off the call stack; every step down lowers
// the level, so the stack never holds more frames than the tree has levels.
Result<ExportElement> build_chunk(const std::vector<Level>& levels, std::uint64_t lvl,
                                  std::uint64_t i, DiagnosticOutput& out) {
  struct Frame {
    ExportElement element;
    const Node* node;
    std::uint64_t lvl;
    std::size_t next_child;
  };
  std::vector<Frame> stack;
  MORVEX_ASSIGN_OR_RETURN(const Node* top, visit(levels, lvl, i, out));
  stack.push_back(Frame{chunk_of(*top, lvl), top, lvl, 0});
  while (true) {
    Frame& frame = stack.back();
    if (frame.next_child < frame.node->children.size()) {
      const std::uint64_t child_lvl = frame.lvl - 1;
      const std::uint64_t child_i = frame.node->children[frame.next_child++];
      MORVEX_ASSIGN_OR_RETURN(const Node* child, visit(levels, child_lvl, child_i, out));
      stack.push_back(Frame{chunk_of(*child, child_lvl), child, child_lvl, 0});
      continue;
    }
    ExportElement done = std::move(frame.element);
    stack.pop_back();
    if (stack.empty()) {
      return done;
    }
    stack.back().element.append_child(std::move(done));
  }
}

}  // namespace

Result<std::string> export_tree_xml(const Tree& tree, DiagnosticOutput& out) {
  const std::vector<Level>& levels = tree.levels();
  ExportElement root(kRootName);
  if (!levels.empty()) {
    for (const Node& node : levels.back()) {
      MORVEX_ASSIGN_OR_RETURN(ExportElement chunk,
                              build_chunk(levels, node.level, node.index, out));
      root.append_child(std::move(chunk));
    }
  }
  MORVEX_TRY(out.finish());
  return write_xml(root);
}

}  // namespace morvex
