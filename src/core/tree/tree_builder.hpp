// Building a tree level by level, from its leaves up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <utility>

#include "core/base/text_list.hpp"
#include "core/tree/tree.hpp"

namespace morvex {

// Builds a tree from its leaves up: each level is started above the last and
// filled node by node, its texts appended to the tree's arena and its
// children entries to the shared index array. Children entries are stored as
// given (see Tree).
class TreeBuilder {
 public:
  // Starts with level 0 holding `leaves`, which it takes over.
  explicit TreeBuilder(TextList&& leaves) : tree_(std::move(leaves)) {}

  // Starts a new top level, with room for `node_count` nodes whose texts take
  // `text_bytes` bytes and whose children entries number `child_count` in
  // all; more is taken as needed.
  void start_level(std::size_t node_count, std::size_t text_bytes, std::size_t child_count) {
    Tree::Level& level = tree_.levels_.emplace_back();
    level.text_bounds.reserve(node_count + 1);
    level.text_bounds.push_back(tree_.texts_size_);
    level.child_bounds.reserve(node_count + 1);
    level.child_bounds.push_back(tree_.children_.size());
    reserve_texts(text_bytes);
    tree_.children_.reserve(tree_.children_.size() + child_count);
  }

  // Appends to the top level a node with a copy of `text` and `children`.
  void add_node(std::string_view text, std::span<const std::uint64_t> children) {
    reserve_texts(text.size());
    if (!text.empty()) {
      std::memcpy(tree_.texts_.data() + tree_.texts_size_, text.data(), text.size());
    }
    tree_.texts_size_ += text.size();
    tree_.children_.insert(tree_.children_.end(), children.begin(), children.end());
    Tree::Level& level = tree_.levels_.back();
    level.text_bounds.push_back(tree_.texts_size_);
    level.child_bounds.push_back(tree_.children_.size());
  }

  // The tree built.
  Tree finish() && { return std::move(tree_); }

 private:
  void reserve_texts(std::size_t size) {
    if (tree_.texts_.capacity() - tree_.texts_size_ < size) {
      tree_.texts_.grow(tree_.texts_size_ + size);
    }
  }

  Tree tree_;
};

}  // namespace morvex
