// The tree record: levels of nodes, level 0 the leaves and the last the top.
#pragma once

#include <string>
#include <vector>

#include "core/node.hpp"

namespace morvex {

// A tree owns its levels and never changes once built. A consistent tree has
// every node at position k of level L carrying level L and index k, every
// children entry naming a node of the level below, and childless leaves.
class Tree {
 public:
  explicit Tree(std::vector<Level> levels) : levels_(std::move(levels)) {}

  const std::vector<Level>& levels() const { return levels_; }

 private:
  std::vector<Level> levels_;
};

}  // namespace morvex
