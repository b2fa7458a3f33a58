// The tree built from leaves and the queries on one node of a tree.
#include "core/tree/tree_queries.hpp"

#include <cstddef>
#include <numeric>
#include <span>
#include <utility>

#include "core/base/error.hpp"
#include "core/base/reserve.hpp"

namespace morvex {

namespace {

// The node at (`lvl`, `i`), after checking the level, then the position.
Result<const Node*> locate(const Tree& tree, std::uint64_t lvl, std::uint64_t i) {
  return node_at(tree.levels(), lvl, i);
}

// The level a node of level `lvl` names its children in. Nothing lies below
// the leaves, so a children entry on a leaf always fails the position check.
std::span<const Node> level_below(const Tree& tree, std::uint64_t lvl) {
  if (lvl == 0) {
    return {};
  }
  return tree.levels()[lvl - 1];
}

Status<> check_children(const Node& node, std::span<const Node> below) {
  for (std::uint64_t position : node.children) {
    if (position >= below.size()) {
      return index_out_of_bounds(below.size(), position);
    }
  }
  return {};
}

std::size_t count_nodes(const Tree& tree) {
  std::size_t total = 0;
  for (const Level& level : tree.levels()) {
    total += level.size();
  }
  return total;
}

// The leaves `decapsulate` lists, as pointers into `tree`, so that `concat`
// can join their texts without copying the nodes. The walk keeps its own
// stack instead of recursing: a chain of levels as deep as the tree is tall
// must not exhaust the thread's stack.
Result<std::vector<const Node*>> find_leaves(const Tree& tree, std::uint64_t lvl, std::uint64_t i) {
  std::vector<const Node*> leaves;
  if (lvl == 0) {
    return leaves;
  }
  MORVEX_ASSIGN_OR_RETURN(const Node* root, locate(tree, lvl, i));

  struct Frame {
    const Node* node;
    std::uint64_t level;
    std::size_t next_child;
  };
  std::vector<Frame> stack{{root, lvl, 0}};
  // A consistent tree keeps the stack no deeper than its number of levels.
  // Only a tree whose fields lead back up can go deeper, and once the stack
  // holds more frames than the tree has nodes, one node lies below itself
  // and the walk would never end.
  std::size_t node_count = 0;
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next_child == top.node->children.size()) {
      stack.pop_back();
      continue;
    }
    const std::uint64_t position = top.node->children[top.next_child++];
    const std::span<const Node> below = level_below(tree, top.level);
    if (position >= below.size()) {
      return index_out_of_bounds(below.size(), position);
    }
    const Node& child = below[position];
    if (child.level == 0) {
      leaves.push_back(&child);
      continue;
    }
    MORVEX_ASSIGN_OR_RETURN(const Node* next, locate(tree, child.level, child.index));
    stack.push_back({next, child.level, 0});
    if (stack.size() > tree.levels().size()) {
      if (node_count == 0) {
        node_count = count_nodes(tree);
      }
      if (stack.size() > node_count) {
        return Error::fatal("cycle in the tree below the node at level " + std::to_string(lvl) +
                            ", index " + std::to_string(i));
      }
    }
  }
  return leaves;
}

}  // namespace

Result<Tree> tree_from_leaves(std::vector<std::string>&& leaves) {
  Level level;
  MORVEX_TRY(try_reserve(level, leaves.size()));
  for (std::string& text : leaves) {
    level.push_back(Node{{}, std::move(text), level.size(), 0});
  }
  std::vector<Level> levels;
  levels.push_back(std::move(level));
  return Tree(std::move(levels));
}

Result<std::vector<Node>> get_children(const Tree& tree, std::uint64_t lvl, std::uint64_t i) {
  MORVEX_ASSIGN_OR_RETURN(const Node* node, locate(tree, lvl, i));
  const std::span<const Node> below = level_below(tree, lvl);
  MORVEX_TRY(check_children(*node, below));
  std::vector<Node> children;
  MORVEX_TRY(try_reserve(children, node->children.size()));
  for (std::uint64_t position : node->children) {
    children.push_back(below[position]);
  }
  return children;
}

Result<std::vector<Node>> decapsulate(const Tree& tree, std::uint64_t lvl, std::uint64_t i) {
  MORVEX_ASSIGN_OR_RETURN(std::vector<const Node*> leaves, find_leaves(tree, lvl, i));
  std::vector<Node> copies;
  MORVEX_TRY(try_reserve(copies, leaves.size()));
  for (const Node* leaf : leaves) {
    copies.push_back(*leaf);
  }
  return copies;
}

Result<std::string> concat(const Tree& tree, std::uint64_t lvl, std::uint64_t i,
                           std::string_view sep) {
  MORVEX_ASSIGN_OR_RETURN(std::vector<const Node*> leaves, find_leaves(tree, lvl, i));
  std::string joined;
  if (leaves.empty()) {
    return joined;
  }
  std::size_t length = sep.size() * (leaves.size() - 1);
  for (const Node* leaf : leaves) {
    length += leaf->data.size();
  }
  MORVEX_TRY(try_reserve(joined, length));
  joined += leaves.front()->data;
  for (std::size_t k = 1; k < leaves.size(); ++k) {
    joined += sep;
    joined += leaves[k]->data;
  }
  return joined;
}

Result<Tree> subtree(const Tree& tree, std::uint64_t lvl, std::uint64_t i) {
  MORVEX_ASSIGN_OR_RETURN(const Node* root, locate(tree, lvl, i));
  const std::vector<Level>& source = tree.levels();
  std::vector<Level> result(lvl + 1);
  // The source nodes whose copies make up the result level being built, in
  // gathering order.
  std::vector<const Node*> current{root};
  for (std::uint64_t b = lvl; b > 0; --b) {
    // A first pass makes get_children's checks in its order and sizes the
    // level below, so that an absurd fan-out is refused before any copy.
    std::size_t below_count = 0;
    for (const Node* node : current) {
      MORVEX_ASSIGN_OR_RETURN(const Node* expanded, locate(tree, b, node->index));
      MORVEX_TRY(check_children(*expanded, source[b - 1]));
      below_count += expanded->children.size();
    }
    Level& copies = result[b];
    MORVEX_TRY(try_reserve(copies, current.size()));
    std::vector<const Node*> next;
    MORVEX_TRY(try_reserve(next, below_count));
    for (const Node* node : current) {
      const Node& expanded = source[b][node->index];
      std::vector<std::uint64_t> positions(expanded.children.size());
      std::iota(positions.begin(), positions.end(), std::uint64_t{next.size()});
      for (std::uint64_t position : expanded.children) {
        next.push_back(&source[b - 1][position]);
      }
      copies.push_back(Node{std::move(positions), node->data, copies.size(), b});
    }
    current = std::move(next);
  }
  Level& leaves = result[0];
  MORVEX_TRY(try_reserve(leaves, current.size()));
  for (const Node* node : current) {
    leaves.push_back(Node{node->children, node->data, leaves.size(), 0});
  }
  return Tree(std::move(result));
}

}  // namespace morvex
