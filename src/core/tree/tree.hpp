// The trace tree in flat form: every text in one byte arena, each level's nodes in flat arrays.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "core/base/error.hpp"
#include "core/base/padded_text.hpp"
#include "core/base/result.hpp"
#include "core/base/text_list.hpp"

namespace morvex {

// A tree owns its levels and never changes once built; level 0 holds the
// leaves and the last level is the top. A node is its place: the node at
// position k of level L has level L and index k, so those fields cannot
// disagree with where it stands, and a leaf has no children. A node of a
// level above names its children by their positions in the level below;
// nothing else is required of them: a node may lack a parent, two nodes may
// list the same child, one node may list a child twice, and an entry that
// names no node is only found by the queries and the export, which report it
// with the index error.
//
// The nodes cost no object each: every text lies in one padded arena, level
// after level, and each level holds the bounds of its nodes' texts and, above
// the leaves, the bounds of their children in one index array that all the
// levels share. A leaf costs one word and its text.
class Tree {
 public:
  // A tree without levels.
  Tree() = default;

  // A tree of one level holding one childless node per text of `leaves`, in
  // order, which it takes over; no texts give one empty level.
  explicit Tree(TextList&& leaves) {
    auto [bytes, bounds] = std::move(leaves).release();
    texts_ = std::move(bytes);
    texts_size_ = bounds.back();
    levels_.push_back(Level{std::move(bounds), {}});
  }

  std::size_t level_count() const { return levels_.size(); }

  // The number of nodes of level `lvl`, which must be below level_count().
  std::size_t level_size(std::size_t lvl) const { return levels_[lvl].text_bounds.size() - 1; }

  // The text of the node at position `i` of level `lvl`, both within the
  // tree; valid while the tree lives.
  PaddedText text(std::size_t lvl, std::size_t i) const {
    const std::vector<std::size_t>& bounds = levels_[lvl].text_bounds;
    return texts_.text(bounds[i], bounds[i + 1] - bounds[i]);
  }

  // The children entries of the node at position `i` of level `lvl`, both
  // within the tree, in visiting order: positions in the level below, not
  // checked against it. Empty for a leaf.
  std::span<const std::uint64_t> children(std::size_t lvl, std::size_t i) const {
    const std::vector<std::size_t>& bounds = levels_[lvl].child_bounds;
    if (bounds.empty()) {
      return {};
    }
    return std::span<const std::uint64_t>(children_).subspan(bounds[i], bounds[i + 1] - bounds[i]);
  }

 private:
  friend class TreeBuilder;

  struct Level {
    // Node k's text spans texts_[text_bounds[k], text_bounds[k + 1]).
    std::vector<std::size_t> text_bounds;
    // Empty for the leaves; above them, node k's children are
    // children_[child_bounds[k], child_bounds[k + 1]).
    std::vector<std::size_t> child_bounds;
  };

  // Every node's text, level after level, back to back, up to texts_size_.
  PaddedBuffer texts_;
  std::size_t texts_size_ = 0;
  std::vector<Level> levels_;
  // The children entries of every node above the leaves, node after node.
  std::vector<std::uint64_t> children_;
};

// Checks that the tree has a level `lvl` and that it has a position `i`, in
// that order; a failed check is the index error naming the length and the
// index compared.
inline Status<> check_node(const Tree& tree, std::uint64_t lvl, std::uint64_t i) {
  if (lvl >= tree.level_count()) {
    return index_out_of_bounds(tree.level_count(), lvl);
  }
  if (i >= tree.level_size(lvl)) {
    return index_out_of_bounds(tree.level_size(lvl), i);
  }
  return {};
}

}  // namespace morvex
