// Hand-written and random trees, the consistency check, records and the query oracles.
#include "support/tree_fixtures.hpp"

#include <random>
#include <utility>

#include "core/base/text_list.hpp"
#include "core/tree/tree_builder.hpp"
#include "core/tree/tree_queries.hpp"

namespace morvex {

void PrintTo(const Node& node, std::ostream* out) {
  *out << "{\"" << node.data << "\", level " << node.level << ", index " << node.index
       << ", children [";
  for (std::size_t k = 0; k < node.children.size(); ++k) {
    *out << (k == 0 ? "" : ", ") << node.children[k];
  }
  *out << "]}";
}

namespace test_support {

Tree build_tree(const std::vector<std::vector<NodeSpec>>& levels) {
  TextList leaves;
  if (!levels.empty()) {
    for (const NodeSpec& spec : levels[0]) {
      EXPECT_TRUE(spec.children.empty()) << "a leaf cannot have children";
      leaves.push_back(spec.data);
    }
  }
  TreeBuilder builder(std::move(leaves));
  for (std::size_t lvl = 1; lvl < levels.size(); ++lvl) {
    builder.start_level(levels[lvl].size(), 0, 0);
    for (const NodeSpec& spec : levels[lvl]) {
      builder.add_node(spec.data, spec.children);
    }
  }
  return std::move(builder).finish();
}

Tree tree_of_leaves(const std::vector<std::string>& leaves) {
  TextList list;
  for (const std::string& leaf : leaves) {
    list.push_back(leaf);
  }
  return Tree(std::move(list));
}

Tree random_consistent_tree(std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  auto draw = [&rng](std::uint64_t low, std::uint64_t high) {
    return std::uniform_int_distribution<std::uint64_t>(low, high)(rng);
  };
  std::vector<std::vector<NodeSpec>> levels;
  const std::uint64_t level_count = draw(1, 6);
  for (std::uint64_t lvl = 0; lvl < level_count; ++lvl) {
    std::vector<NodeSpec> level;
    const std::uint64_t below = lvl == 0 ? 0 : levels.back().size();
    const std::uint64_t size = draw(lvl == 0 ? 0 : 1, 6);
    for (std::uint64_t k = 0; k < size; ++k) {
      NodeSpec node{lvl == 0 ? "w" + std::to_string(k)
                             : "n" + std::to_string(lvl) + "." + std::to_string(k)};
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
  return build_tree(levels);
}

::testing::AssertionResult is_consistent(const Tree& tree) {
  for (std::uint64_t lvl = 1; lvl < tree.level_count(); ++lvl) {
    for (std::uint64_t k = 0; k < tree.level_size(lvl); ++k) {
      for (std::uint64_t child : tree.children(lvl, k)) {
        if (child >= tree.level_size(lvl - 1)) {
          return ::testing::AssertionFailure() << "node at level " << lvl << ", position " << k
                                               << " names missing child " << child;
        }
      }
    }
  }
  return ::testing::AssertionSuccess();
}

std::vector<std::vector<Node>> levels_of(const Tree& tree) {
  std::vector<std::vector<Node>> levels(tree.level_count());
  for (std::uint64_t lvl = 0; lvl < tree.level_count(); ++lvl) {
    for (std::uint64_t k = 0; k < tree.level_size(lvl); ++k) {
      levels[lvl].push_back(node_record(tree, lvl, k));
    }
  }
  return levels;
}

std::vector<Node> nodes_at(const Tree& tree, std::uint64_t lvl,
                           std::span<const std::uint64_t> positions) {
  std::vector<Node> nodes;
  for (std::uint64_t position : positions) {
    nodes.push_back(node_record(tree, lvl, position));
  }
  return nodes;
}

std::vector<std::string> texts(const std::vector<Node>& nodes) {
  std::vector<std::string> result;
  for (const Node& node : nodes) {
    result.push_back(node.data);
  }
  return result;
}

std::vector<Node> reference_leaves(const Tree& tree, std::uint64_t lvl, std::uint64_t i) {
  std::vector<Node> leaves;
  if (lvl == 0) {
    return leaves;
  }
  for (std::uint64_t child : tree.children(lvl, i)) {
    if (lvl == 1) {
      leaves.push_back(node_record(tree, 0, child));
    } else {
      for (Node& leaf : reference_leaves(tree, lvl - 1, child)) {
        leaves.push_back(std::move(leaf));
      }
    }
  }
  return leaves;
}

std::vector<std::vector<Node>> reference_subtree_levels(const Tree& tree, std::uint64_t lvl,
                                                        std::uint64_t i) {
  std::vector<std::vector<Node>> levels(lvl + 1);
  levels[lvl].push_back(node_record(tree, lvl, i));
  for (std::uint64_t b = lvl; b > 0; --b) {
    for (const Node& node : levels[b]) {
      for (std::uint64_t child : node.children) {
        levels[b - 1].push_back(node_record(tree, b - 1, child));
      }
    }
  }
  return levels;
}

}  // namespace test_support
}  // namespace morvex
