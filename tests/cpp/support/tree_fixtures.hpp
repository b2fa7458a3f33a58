// Trees for core tests: hand-written shapes, seeded random consistent trees,
// the consistency check and plain recursive oracles of the queries.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "core/tree/node.hpp"
#include "core/tree/tree.hpp"

namespace morvex {

// Prints a node as {data, level, index, children} in failure messages.
void PrintTo(const Node& node, std::ostream* out);

namespace test_support {

// One node of a hand-written level: its text and its children entries.
struct NodeSpec {
  std::string data;
  std::vector<std::uint64_t> children = {};
};

// A tree whose node at position k of level L gets level L and index k, with
// the given texts and children entries taken as they are (so a test can name
// a child that does not exist).
Tree build_tree(const std::vector<std::vector<NodeSpec>>& levels);

// A consistent tree drawn from `seed`: one to six levels of up to six nodes
// (level 0 may be empty), each inner node with zero to four children picked
// at random from the level below, repeats and parentless nodes included.
// Leaf k is named "w{k}" and node k of level L "n{L}.{k}", so texts identify
// nodes.
Tree random_consistent_tree(std::uint64_t seed);

// Success when every node sits where its level and index say, every
// children entry names a node of the level below and leaves have no children;
// otherwise a failure naming the first offending node.
::testing::AssertionResult is_consistent(const Tree& tree);

// The texts of nodes, in order.
std::vector<std::string> texts(const std::vector<Node>& nodes);

// The leaves below (`lvl`, `i`) of a consistent tree, found by plain
// recursion over the children entries.
std::vector<Node> reference_leaves(const Tree& tree, std::uint64_t lvl, std::uint64_t i);

// The levels, bottom first, of the subtree under (`lvl`, `i`) of a consistent
// tree, gathered breadth first with the source nodes copied as they are.
std::vector<std::vector<Node>> reference_subtree_levels(const Tree& tree, std::uint64_t lvl,
                                                        std::uint64_t i);

}  // namespace test_support
}  // namespace morvex
