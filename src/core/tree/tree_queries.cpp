// The queries on one node of a tree, read from the tree's flat arrays.
#include "core/tree/tree_queries.hpp"

#include <cstddef>
#include <utility>

#include "core/base/error.hpp"
#include "core/base/reserve.hpp"
#include "core/tree/tree_builder.hpp"

namespace morvex {

namespace {

// The number of nodes of the level below level `lvl`: nothing lies below the
// leaves, whose children entries (none) are never checked against it.
std::size_t size_below(const Tree& tree, std::uint64_t lvl) {
  return lvl == 0 ? 0 : tree.level_size(lvl - 1);
}

Status<> check_children(std::span<const std::uint64_t> children, std::size_t below) {
  for (std::uint64_t position : children) {
    if (position >= below) {
      return index_out_of_bounds(below, position);
    }
  }
  return {};
}

}  // namespace

Node node_record(const Tree& tree, std::uint64_t lvl, std::uint64_t i) {
  const std::span<const std::uint64_t> children = tree.children(lvl, i);
  return Node{std::vector<std::uint64_t>(children.begin(), children.end()),
              std::string(tree.text(lvl, i).view()), i, lvl};
}

Result<std::span<const std::uint64_t>> get_children(const Tree& tree, std::uint64_t lvl,
                                                    std::uint64_t i) {
  MORVEX_TRY(check_node(tree, lvl, i));
  const std::span<const std::uint64_t> children = tree.children(lvl, i);
  MORVEX_TRY(check_children(children, size_below(tree, lvl)));
  return children;
}

// The walk keeps its own stack instead of recursing: a chain of levels as
// deep as the tree is tall must not exhaust the thread's stack. Every step
// down lowers the level, so the stack holds at most `lvl` frames.
Result<std::vector<std::uint64_t>> decapsulate(const Tree& tree, std::uint64_t lvl,
                                               std::uint64_t i) {
  std::vector<std::uint64_t> leaves;
  if (lvl == 0) {
    return leaves;
  }
  MORVEX_TRY(check_node(tree, lvl, i));

  struct Frame {
    std::span<const std::uint64_t> children;
    std::uint64_t level;
  };
  std::vector<Frame> stack{{tree.children(lvl, i), lvl}};
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.children.empty()) {
      stack.pop_back();
      continue;
    }
    const std::uint64_t position = top.children.front();
    top.children = top.children.subspan(1);
    const std::uint64_t child_level = top.level - 1;
    const std::size_t below = tree.level_size(child_level);
    if (position >= below) {
      return index_out_of_bounds(below, position);
    }
    if (child_level == 0) {
      leaves.push_back(position);
    } else {
      stack.push_back({tree.children(child_level, position), child_level});
    }
  }
  return leaves;
}

Result<std::string> concat(const Tree& tree, std::uint64_t lvl, std::uint64_t i,
                           std::string_view sep) {
  MORVEX_ASSIGN_OR_RETURN(const std::vector<std::uint64_t> leaves, decapsulate(tree, lvl, i));
  std::string joined;
  if (leaves.empty()) {
    return joined;
  }
  std::size_t length = sep.size() * (leaves.size() - 1);
  for (std::uint64_t leaf : leaves) {
    length += tree.text(0, leaf).size();
  }
  MORVEX_TRY(try_reserve(joined, length));
  joined += tree.text(0, leaves.front()).view();
  for (std::size_t k = 1; k < leaves.size(); ++k) {
    joined += sep;
    joined += tree.text(0, leaves[k]).view();
  }
  return joined;
}

Result<Tree> subtree(const Tree& tree, std::uint64_t lvl, std::uint64_t i) {
  MORVEX_TRY(check_node(tree, lvl, i));
  // The source positions of each level of the result, top first, in
  // gathering order; gathered[lvl - b] for level b.
  std::vector<std::vector<std::uint64_t>> gathered{{i}};
  for (std::uint64_t b = lvl; b > 0; --b) {
    const std::vector<std::uint64_t>& current = gathered.back();
    // A first pass makes get_children's checks in its order and sizes the
    // level below, so that an absurd fan-out is refused before any copy.
    std::size_t below_count = 0;
    for (std::uint64_t position : current) {
      MORVEX_ASSIGN_OR_RETURN(const std::span<const std::uint64_t> children,
                              get_children(tree, b, position));
      below_count += children.size();
    }
    std::vector<std::uint64_t> next;
    MORVEX_TRY(try_reserve(next, below_count));
    for (std::uint64_t position : current) {
      const std::span<const std::uint64_t> children = tree.children(b, position);
      next.insert(next.end(), children.begin(), children.end());
    }
    gathered.push_back(std::move(next));
  }

  // Built from the leaves up. The children of the nodes of a level are the
  // next level down in gathering order, so a node's children are the run of
  // places that follows its predecessors' children.
  const std::vector<std::uint64_t>& leaf_positions = gathered.back();
  std::size_t leaf_bytes = 0;
  for (std::uint64_t position : leaf_positions) {
    leaf_bytes += tree.text(0, position).size();
  }
  TextList leaves;
  leaves.reserve(leaf_positions.size(), leaf_bytes);
  for (std::uint64_t position : leaf_positions) {
    leaves.push_back(tree.text(0, position));
  }
  TreeBuilder builder(std::move(leaves));
  std::vector<std::uint64_t> places;
  for (std::uint64_t b = 1; b <= lvl; ++b) {
    const std::vector<std::uint64_t>& positions = gathered[lvl - b];
    std::size_t text_bytes = 0;
    for (std::uint64_t position : positions) {
      text_bytes += tree.text(b, position).size();
    }
    builder.start_level(positions.size(), text_bytes, gathered[lvl - b + 1].size());
    std::uint64_t next_place = 0;
    for (std::uint64_t position : positions) {
      places.resize(tree.children(b, position).size());
      for (std::uint64_t& place : places) {
        place = next_place++;
      }
      builder.add_node(tree.text(b, position), places);
    }
  }
  return std::move(builder).finish();
}

}  // namespace morvex
