// The tree record: levels of nodes, level 0 the leaves and the last the top.
#pragma once

#include <utility>
#include <vector>

#include "core/base/error.hpp"
#include "core/base/result.hpp"
#include "core/tree/node.hpp"

namespace morvex {

// A tree owns its levels and never changes once built. A consistent tree has
// every node at position k of level L carrying level L and index k, every
// children entry naming a node of the level below, and childless leaves.
// Nothing else is required: a node may lack a parent, two nodes may list the
// same child, and one node may list a child twice.
class Tree {
 public:
  // Takes over `levels` as they stand; levels[0] is the leaves. The caller
  // is responsible for consistency (the queries report the index error when
  // a children entry names no node).
  explicit Tree(std::vector<Level> levels) : levels_(std::move(levels)) {}

  // Read access to every level, bottom first; valid while the tree lives.
  const std::vector<Level>& levels() const { return levels_; }

 private:
  std::vector<Level> levels_;
};

// The node at position `i` of level `lvl` of `levels`, after checking the
// level, then the position; a failed check is the index error naming the
// length and the index compared.
inline Result<const Node*> node_at(const std::vector<Level>& levels, std::uint64_t lvl,
                                   std::uint64_t i) {
  if (lvl >= levels.size()) {
    return index_out_of_bounds(levels.size(), lvl);
  }
  const Level& level = levels[lvl];
  if (i >= level.size()) {
    return index_out_of_bounds(level.size(), i);
  }
  return &level[i];
}

}  // namespace morvex
