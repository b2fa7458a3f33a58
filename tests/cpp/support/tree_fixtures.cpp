// Hand-written and random trees, the consistency check and the query oracles.
#include "support/tree_fixtures.hpp"

#include <random>

namespace morvex {

// Google Test finds this overload by argument-dependent lookup, so it must stay in namespace
// morvex, next to Node.
void PrintTo(const Node& node, std::ostream* out) {
  *out << "{\"" << node.data << "\", level " << node.level << ", index " << node.index
       << ", children [";
  for (std::size_t k = 0; k < node.children.size(); ++k) {
    *out << (k == 0 ? "" : ", ") << node.children[k];
  }
  *out << "]}";
}

namespace test_support {

// Each node's index is the level's size before the push, so it equals the node's position. The
// children entries are copied without any check.
Tree build_tree(const std::vector<std::vector<NodeSpec>>& levels) {
  std::vector<Level> built;
  for (std::uint64_t lvl = 0; lvl < levels.size(); ++lvl) {
    Level level;
    for (const NodeSpec& spec : levels[lvl]) {
      level.push_back(Node{spec.children, spec.data, level.size(), lvl});
    }
    built.push_back(std::move(level));
  }
  return Tree(std::move(built));
}

// Seeding mt19937_64 makes a given seed always yield the same tree. Both bounds of `draw` are
// inclusive.
Tree random_consistent_tree(std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  auto draw = [&rng](std::uint64_t low, std::uint64_t high) {
    return std::uniform_int_distribution<std::uint64_t>(low, high)(rng);
  };
  std::vector<Level> levels;
  const std::uint64_t level_count = draw(1, 6);
  for (std::uint64_t lvl = 0; lvl < level_count; ++lvl) {
    Level level;
    // `below` is the size of the previous level. Level 0 gets `below` 0, so leaves never get
    // children.
    const std::uint64_t below = lvl == 0 ? 0 : levels.back().size();
    // Upper levels have at least one node, but level 0 may be empty. In that case level 1 also
    // sees `below` 0 and its nodes stay childless.
    const std::uint64_t size = draw(lvl == 0 ? 0 : 1, 6);
    for (std::uint64_t k = 0; k < size; ++k) {
      Node node;
      node.level = lvl;
      node.index = k;
      node.data =
          lvl == 0 ? "w" + std::to_string(k) : "n" + std::to_string(lvl) + "." + std::to_string(k);
      // This guard keeps draw(0, below - 1) from being asked for an unsigned range that wrapped
      // around at zero.
      if (below != 0) {
        const std::uint64_t child_count = draw(0, 4);
        for (std::uint64_t c = 0; c < child_count; ++c) {
          node.children.push_back(draw(0, below - 1));
        }
      }
      level.push_back(std::move(node));
    }
    levels.push_back(std::move(level));
  }
  return Tree(std::move(levels));
}

::testing::AssertionResult is_consistent(const Tree& tree) {
  // The checks run level by level and node by node, in this order: position, then leaf children,
  // then child range. Only the first problem found is reported.
  const std::vector<Level>& levels = tree.levels();
  for (std::uint64_t lvl = 0; lvl < levels.size(); ++lvl) {
    for (std::uint64_t k = 0; k < levels[lvl].size(); ++k) {
      const Node& node = levels[lvl][k];
      if (node.level != lvl || node.index != k) {
        return ::testing::AssertionFailure()
               << "node at level " << lvl << ", position " << k << " carries level " << node.level
               << ", index " << node.index;
      }
      if (lvl == 0 && !node.children.empty()) {
        return ::testing::AssertionFailure() << "leaf " << k << " has children";
      }
      for (std::uint64_t child : node.children) {
        if (lvl > 0 && child >= levels[lvl - 1].size()) {
          return ::testing::AssertionFailure() << "node at level " << lvl << ", position " << k
                                               << " names missing child " << child;
        }
      }
    }
  }
  return ::testing::AssertionSuccess();
}

std::vector<std::string> texts(const std::vector<Node>& nodes) {
  std::vector<std::string> result;
  for (const Node& node : nodes) {
    result.push_back(node.data);
  }
  return result;
}

// A node at level 1 names its leaves directly; a higher node recurses once per child. Repeated
// children repeat their leaves. For example, children [0, 0] over a level-1 node 0 whose children
// are [1] give [w1, w1]. A leaf asked for its own leaves returns an empty list.
std::vector<Node> reference_leaves(const Tree& tree, std::uint64_t lvl, std::uint64_t i) {
  std::vector<Node> leaves;
  if (lvl == 0) {
    return leaves;
  }
  for (std::uint64_t child : tree.levels()[lvl][i].children) {
    if (lvl == 1) {
      leaves.push_back(tree.levels()[0][child]);
    } else {
      for (Node& leaf : reference_leaves(tree, lvl - 1, child)) {
        leaves.push_back(std::move(leaf));
      }
    }
  }
  return leaves;
}

// Fills the levels top down. Level b - 1 gets the children of level b's nodes, in order, with
// duplicates repeated. Each copied node keeps its original level, index and children, so the
// entries still refer to the whole tree, not to positions in the subtree.
std::vector<std::vector<Node>> reference_subtree_levels(const Tree& tree, std::uint64_t lvl,
                                                        std::uint64_t i) {
  std::vector<std::vector<Node>> levels(lvl + 1);
  levels[lvl].push_back(tree.levels()[lvl][i]);
  for (std::uint64_t b = lvl; b > 0; --b) {
    for (const Node& node : levels[b]) {
      for (std::uint64_t child : node.children) {
        levels[b - 1].push_back(tree.levels()[b - 1][child]);
      }
    }
  }
  return levels;
}

}  // namespace test_support
}  // namespace morvex
