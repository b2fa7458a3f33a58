// Trees for core tests: hand-written shapes, seeded random consistent trees,
// the consistency check, the nodes read back as records and plain recursive
// oracles of the queries.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "core/tree/node.hpp"
#include "core/tree/tree.hpp"

namespace morvex {

// Prints a node as {data, level, index, children} in failure messages.
void PrintTo(const Node& node, std::ostream* out);

namespace test_support {

// One node of a hand-written level: its text and its children entries (none
// for a leaf).
struct NodeSpec {
  std::string data;
  std::vector<std::uint64_t> children = {};
};

// A tree with the given levels, bottom first: the texts and children
// entries taken as they are (so a test can name a child that does not
// exist). A leaf given children fails the test.
Tree build_tree(const std::vector<std::vector<NodeSpec>>& levels);

// A tree of the given leaves, as Tree(TextList) builds it.
Tree tree_of_leaves(const std::vector<std::string>& leaves);

// A consistent tree drawn from `seed`: one to six levels of up to six nodes
// (level 0 may be empty), each inner node with zero to four children picked
// at random from the level below, repeats and parentless nodes included.
// Leaf k is named "w{k}" and node k of level L "n{L}.{k}", so texts identify
// nodes.
Tree random_consistent_tree(std::uint64_t seed);

// Success when every children entry names a node of the level below;
// otherwise a failure naming the first offending node. (A node's level and
// index are its place, and a leaf has no children, by construction.)
::testing::AssertionResult is_consistent(const Tree& tree);

// Every node of `tree` as a record, level by level, bottom first.
std::vector<std::vector<Node>> levels_of(const Tree& tree);

// The records of the nodes of level `lvl` at `positions`, in order.
std::vector<Node> nodes_at(const Tree& tree, std::uint64_t lvl,
                           std::span<const std::uint64_t> positions);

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
