// The node record: a text with its place in a tree and its children's places.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace morvex {

// A plain value: copying a node copies its children and its text, so no two
// holders ever share one. Its coordinates mean something only relative to the
// tree that holds it.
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

// One level of a tree: its nodes in position order.
using Level = std::vector<Node>;

}  // namespace morvex
