// Building a tree from leaves, and the queries that read one node's family.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.hpp"
#include "core/tree/node.hpp"
#include "core/tree/tree.hpp"

namespace morvex {

// A tree of one level holding one childless node per leaf text, in order:
// leaf k gets level 0 and index k. The texts are moved into the nodes. No
// leaves give one empty level. A count no allocator can meet is the
// out-of-memory error.
Result<Tree> tree_from_leaves(std::vector<std::string>&& leaves);

// Copies of the children of the node at position `i` of level `lvl`, in the
// order of its children entries. Checks, in order: `lvl` against the number
// of levels, `i` against the size of level `lvl`, then each children entry
// against the size of the level below (0 below level 0). The first failing
// check is the index error carrying the length and the index compared.
Result<std::vector<Node>> get_children(const Tree& tree, std::uint64_t lvl, std::uint64_t i);

// Copies of the leaves below the node at (`lvl`, `i`), depth first and left
// to right, once per path that reaches them. Level 0 gives no leaves at once,
// without checking `i`. Otherwise the node is located with the checks of
// `get_children`, and each child is read as follows: its position is checked
// against the level below; a child whose own `level` is 0 is a leaf of the
// result, any other is descended into by its own `level` and `index` fields,
// located with the same two checks. A tree whose fields lead a node back
// below itself has no answer: the walk stops with the fatal error "cycle in
// the tree below the node at level {lvl}, index {i}".
Result<std::vector<Node>> decapsulate(const Tree& tree, std::uint64_t lvl, std::uint64_t i);

// The texts of the leaves `decapsulate` finds, joined with `sep`; with the
// same errors. No leaves give the empty string.
Result<std::string> concat(const Tree& tree, std::uint64_t lvl, std::uint64_t i,
                           std::string_view sep);

// A new tree of `lvl` + 1 levels: the top holds a copy of the node at
// (`lvl`, `i`) and each level below the children of the level above,
// gathered breadth first with a node listed once per path that reaches it.
// A node's children are found as `get_children(b, index)` finds them on
// `tree`, with b the level being expanded and index the node's own field,
// and with the same errors in the same order. Every copy is renumbered: its
// level and index are its place in the result, and its children entries the
// places of its children in the result's level below, so the result of a
// consistent tree is consistent. The bottom level keeps its children entries
// as they were (none in a consistent tree).
Result<Tree> subtree(const Tree& tree, std::uint64_t lvl, std::uint64_t i);

}  // namespace morvex
