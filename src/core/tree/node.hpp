// The node record: one node's text, place and children's places, as a value of its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace morvex {

// A plain value, copied out of a tree or made on its own: copying a node
// copies its children and its text, so no two holders ever share one. Its
// coordinates mean something only relative to the tree it was copied from.
struct Node {
  // Positions of the children in the level directly below, in visiting order.
  std::vector<std::uint64_t> children;
  // The node's text.
  std::string data;
  // Position within the node's level.
  std::uint64_t index = 0;
  // Number of the node's level; 0 for leaves.
  std::uint64_t level = 0;

  // Field by field.
  bool operator==(const Node&) const = default;
};

}  // namespace morvex
