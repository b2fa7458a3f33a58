// The node record: a text with its place in a tree and its children's places.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace morvex {

struct Node {
  // Positions of the children in the level directly below, in visiting order.
  std::vector<std::uint64_t> children;
  std::string data;
  // Position within the node's level.
  std::uint64_t index = 0;
  // Number of the node's level; 0 for leaves.
  std::uint64_t level = 0;
};

using Level = std::vector<Node>;

}  // namespace morvex
