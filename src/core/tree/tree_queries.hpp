// The queries that read one node's family, and the node record of one node.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.hpp"
#include "core/tree/node.hpp"
#include "core/tree/tree.hpp"

namespace morvex {

// A copy of the node at position `i` of level `lvl`, both within the tree.
Node node_record(const Tree& tree, std::uint64_t lvl, std::uint64_t i);

// The children entries of the node at position `i` of level `lvl`, which
// name nodes of level `lvl` - 1. Checks, in order: `lvl` against the number
// of levels, `i` against the size of level `lvl`, then each children entry
// against the size of the level below. The first failing check is the index
// error carrying the length and the index compared.
Result<std::span<const std::uint64_t>> get_children(const Tree& tree, std::uint64_t lvl,
                                                    std::uint64_t i);

// The positions in level 0 of the leaves below the node at (`lvl`, `i`),
// depth first and left to right, once per path that reaches them. Level 0
// gives no leaves at once, without checking `i`. Otherwise the node is
// located with the checks of `get_children`, and each children entry is
// checked against the level below as it is reached: an entry of a node of
// level 1 is a leaf of the result, any other is descended into.
Result<std::vector<std::uint64_t>> decapsulate(const Tree& tree, std::uint64_t lvl,
                                               std::uint64_t i);

// The texts of the leaves `decapsulate` finds, joined with `sep`; with the
// same errors. No leaves give the empty string.
Result<std::string> concat(const Tree& tree, std::uint64_t lvl, std::uint64_t i,
                           std::string_view sep);

// A new tree of `lvl` + 1 levels: the top holds the node at (`lvl`, `i`) and
// each level below the children of the level above, gathered breadth first
// with a node listed once per path that reaches it. A node's children are
// found as `get_children` finds them on `tree`, with the same errors in the
// same order. Every node of the result stands at its place in the result,
// and its children entries name the places of its children there, so the
// result is consistent.
Result<Tree> subtree(const Tree& tree, std::uint64_t lvl, std::uint64_t i);

}  // namespace morvex
