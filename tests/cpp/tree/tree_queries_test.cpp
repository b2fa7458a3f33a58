// Tests of the tree built from leaves and of the queries on its nodes.
#include "core/tree/tree_queries.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "support/tree_fixtures.hpp"

namespace morvex {
namespace {

using test_support::build_tree;
using test_support::is_consistent;
using test_support::NodeSpec;
using test_support::random_consistent_tree;
using test_support::reference_leaves;
using test_support::reference_subtree_levels;
using test_support::texts;

// The largest index, used to check that range checks do not wrap around.
constexpr std::uint64_t kMaxIndex = UINT64_MAX;

// "le chat" under one node of level 1.
Tree le_chat() { return build_tree({{{"le", {}}, {"chat", {}}}, {{"GN", {0, 1}}}}); }

// Two level-1 nodes that both list the leaf "chat", under one top node.
Tree shared_leaf() {
  // Leaf "chat" is listed by both A and B, so a walk from S reaches it twice.
  return build_tree(
      {{{"le", {}}, {"chat", {}}, {"dort", {}}}, {{"A", {0, 1}}, {"B", {1, 2}}}, {{"S", {0, 1}}}});
}

// Children out of order and repeated, a childless inner node, a node without
// a parent and two top nodes.
Tree assorted() {
  // X lists Q, P, Q; Y lists the childless R; no top node lists U.
  return build_tree({{{"a", {}}, {"b", {}}, {"c", {}}, {"d", {}}},
                     {{"P", {2, 0}}, {"Q", {1, 1}}, {"R", {}}, {"U", {3}}},
                     {{"X", {1, 0, 1}}, {"Y", {2}}}});
}

// Three levels whose level-1 node names a missing leaf and whose top node
// names a missing level-1 node after a valid one.
Tree broken_children() {
  // P names leaf 7 of two leaves; X names level-1 node 9 after the valid node 0.
  return build_tree({{{"a", {}}, {"b", {}}}, {{"P", {0, 7}}, {"Q", {1}}}, {{"X", {0, 9}}}});
}

// A node whose stored coordinates differ from its place: the walk follows
// the fields, not the place.
Tree with_fields(std::uint64_t level, std::uint64_t index) {
  // X lists node 0 first, so the overwritten P is the first child met from the top.
  Tree base =
      build_tree({{{"a", {}}, {"b", {}}, {"c", {}}}, {{"P", {0}}, {"Q", {1, 2}}}, {{"X", {0, 1}}}});
  // Edits a copy of the levels and builds a new Tree from it.
  std::vector<Level> levels = base.levels();
  levels[1][0].level = level;
  levels[1][0].index = index;
  return Tree(std::move(levels));
}

// A single level with no nodes.
Tree empty_leaves() { return build_tree({{}}); }

struct TreeFromLeavesCase {
  std::vector<std::string> leaves;
};

class TreeFromLeavesTest : public ::testing::TestWithParam<TreeFromLeavesCase> {};

// Nodes are written as children, text, index, level, so each leaf is expected at index k and level
// 0 with no children.
TEST_P(TreeFromLeavesTest, OneLevelOfChildlessNodesInListOrder) {
  const std::vector<std::string>& leaves = GetParam().leaves;
  Result<Tree> tree = tree_from_leaves(std::vector<std::string>(leaves));
  ASSERT_TRUE(tree.ok());
  ASSERT_EQ(tree.value().levels().size(), 1u);
  std::vector<Node> expected;
  for (std::uint64_t k = 0; k < leaves.size(); ++k) {
    expected.push_back(Node{{}, leaves[k], k, 0});
  }
  EXPECT_EQ(tree.value().levels()[0], expected);
}

// The cases cover an empty list, an empty text, duplicates and a multi-byte UTF-8 text.
INSTANTIATE_TEST_SUITE_P(Leaves, TreeFromLeavesTest,
                         ::testing::Values(TreeFromLeavesCase{{}},
                                           TreeFromLeavesCase{{"a", "b", "c"}},
                                           TreeFromLeavesCase{{"le", "", "le", "le"}},
                                           TreeFromLeavesCase{{"\xC3\xA9t\xC3\xA9"}}));

// At 100 bytes the text sits outside any small-string buffer, so only a move keeps the same data
// pointer in the tree.
TEST(TreeFromLeaves, MovesTheTextsIn) {
  std::vector<std::string> leaves{std::string(100, 'x')};
  const char* storage = leaves[0].data();
  Result<Tree> tree = tree_from_leaves(std::move(leaves));
  ASSERT_TRUE(tree.ok());
  EXPECT_EQ(tree.value().levels()[0][0].data.data(), storage);
}

enum class Query { kGetChildren, kDecapsulate, kConcat, kSubtree };

// Names the query in failure messages.
std::string query_name(Query query) {
  switch (query) {
    case Query::kGetChildren:
      return "get_children";
    case Query::kDecapsulate:
      return "decapsulate";
    case Query::kConcat:
      return "concat";
    case Query::kSubtree:
      return "subtree";
  }
  return "";
}

// The error message of a query, or "" when it succeeds.
std::string error_of(Query query, const Tree& tree, std::uint64_t lvl, std::uint64_t i) {
  // Generic over the Result types of all four queries; "" stands for success so expected values
  // compare directly.
  auto message = [](const auto& result) { return result.ok() ? "" : result.error().message(); };
  switch (query) {
    case Query::kGetChildren:
      return message(get_children(tree, lvl, i));
    case Query::kDecapsulate:
      return message(decapsulate(tree, lvl, i));
    case Query::kConcat:
      // The separator plays no part in errors, so any one serves.
      return message(concat(tree, lvl, i, " "));
    case Query::kSubtree:
      return message(subtree(tree, lvl, i));
  }
  return "";
}

// One set of query arguments with the error each query must report, "" meaning success.
struct ErrorCase {
  std::string name;
  // A factory, so that each test builds its own tree.
  std::function<Tree()> tree;
  std::uint64_t lvl;
  std::uint64_t i;
  // Expected per query, "" for success: get_children, decapsulate (and
  // concat, which shares its errors), subtree.
  std::string get_children;
  std::string decapsulate;
  std::string subtree;

  // Makes the test output show the case name.
  friend void PrintTo(const ErrorCase& c, std::ostream* out) { *out << c.name; }
};

class QueryErrorTest : public ::testing::TestWithParam<ErrorCase> {};

// concat is checked against the decapsulate column, since the two report the same errors.
TEST_P(QueryErrorTest, ReportsTheFirstFailedCheck) {
  const ErrorCase& c = GetParam();
  const Tree tree = c.tree();
  EXPECT_EQ(error_of(Query::kGetChildren, tree, c.lvl, c.i), c.get_children);
  EXPECT_EQ(error_of(Query::kDecapsulate, tree, c.lvl, c.i), c.decapsulate);
  EXPECT_EQ(error_of(Query::kConcat, tree, c.lvl, c.i), c.decapsulate);
  EXPECT_EQ(error_of(Query::kSubtree, tree, c.lvl, c.i), c.subtree);
}

// Builds the out-of-range message the queries report for a length and an index.
std::string oob(std::uint64_t len, std::uint64_t index) {
  return "index out of bounds: the len is " + std::to_string(len) + " but the index is " +
         std::to_string(index);
}

// The level is checked before the position, so an out-of-range level hides any position;
// LeafWithChildren shows get_children at level 0 failing on an empty length while decapsulate and
// subtree succeed; the field cases show subtree ignoring the level field but not the index field,
// and a child naming its own parent reported as a cycle.
INSTANTIATE_TEST_SUITE_P(
    Errors, QueryErrorTest,
    ::testing::
        Values(ErrorCase{"LevelEqualToLevelCount", shared_leaf, 3, 0, oob(3, 3), oob(3, 3),
                         oob(3, 3)},
               ErrorCase{"LevelCheckedBeforePosition", shared_leaf, 5, kMaxIndex, oob(3, 5),
                         oob(3, 5), oob(3, 5)},
               ErrorCase{"LargestLevel", shared_leaf, kMaxIndex, 0, oob(3, kMaxIndex),
                         oob(3, kMaxIndex), oob(3, kMaxIndex)},
               ErrorCase{"PositionEqualToLevelSize", shared_leaf, 1, 2, oob(2, 2), oob(2, 2),
                         oob(2, 2)},
               ErrorCase{"LargestPosition", shared_leaf, 2, kMaxIndex, oob(1, kMaxIndex),
                         oob(1, kMaxIndex), oob(1, kMaxIndex)},
               // Level 0 answers no leaves before any check; the others check.
               ErrorCase{"LeafPositionOutOfRange", le_chat, 0, 2, oob(2, 2), "", oob(2, 2)},
               ErrorCase{"EmptyLeafLevel", empty_leaves, 0, 0, oob(0, 0), "", oob(0, 0)},
               ErrorCase{"EmptyLeafLevelAboveIt", empty_leaves, 1, 0, oob(1, 1), oob(1, 1),
                         oob(1, 1)},
               // Depth first meets the missing leaf first, breadth first the missing
               // level-1 node.
               ErrorCase{"MissingChildOrder", broken_children, 2, 0, oob(2, 9), oob(2, 7),
                         oob(2, 9)},
               ErrorCase{"MissingLeaf", broken_children, 1, 0, oob(2, 7), oob(2, 7), oob(2, 7)},
               ErrorCase{"ValidNodeOfBrokenTree", broken_children, 1, 1, "", "", ""},
               ErrorCase{
                   "LeafWithChildren",
                   [] {
                     return build_tree({{{"a", {0}}}});
                   },
                   0, 0, oob(0, 0), "", ""},
               // The walk goes by the child's own fields.
               ErrorCase{"ChildLevelFieldOutOfRange", [] { return with_fields(7, 0); }, 2, 0, "",
                         oob(3, 7), ""},
               ErrorCase{"ChildIndexFieldOutOfRange", [] { return with_fields(1, 4); }, 2, 0, "",
                         oob(2, 4), oob(2, 4)},
               ErrorCase{"ChildLeadsBackAboveItself", [] { return with_fields(2, 0); }, 2, 0, "",
                         "cycle in the tree below the node at level 2, index 0", ""}),
    [](const ::testing::TestParamInfo<ErrorCase>& info) { return info.param.name; });

// One query call with the texts it should give back.
struct ResultCase {
  std::string name;
  std::function<Tree()> tree;
  Query query;
  std::uint64_t lvl;
  std::uint64_t i;
  std::string sep;
  // Texts of the returned nodes; for concat the one joined text; for subtree
  // one entry per level, bottom first, the level's texts joined by spaces.
  std::vector<std::string> expected;

  friend void PrintTo(const ResultCase& c, std::ostream* out) { *out << c.name; }
};

class QueryResultTest : public ::testing::TestWithParam<ResultCase> {};

// Turns every query's result into strings, with "error" on failure so that a failure never matches
// an expected list.
std::vector<std::string> texts_of(const ResultCase& c, const Tree& tree) {
  switch (c.query) {
    case Query::kGetChildren: {
      Result<std::vector<Node>> nodes = get_children(tree, c.lvl, c.i);
      return nodes.ok() ? texts(nodes.value()) : std::vector<std::string>{"error"};
    }
    case Query::kDecapsulate: {
      Result<std::vector<Node>> nodes = decapsulate(tree, c.lvl, c.i);
      return nodes.ok() ? texts(nodes.value()) : std::vector<std::string>{"error"};
    }
    case Query::kConcat: {
      Result<std::string> joined = concat(tree, c.lvl, c.i, c.sep);
      return {joined.ok() ? joined.value() : "error"};
    }
    case Query::kSubtree: {
      Result<Tree> sub = subtree(tree, c.lvl, c.i);
      if (!sub.ok()) {
        return {"error"};
      }
      // One line per level of the result, bottom first, texts joined by single spaces.
      std::vector<std::string> levels;
      for (const Level& level : sub.value().levels()) {
        std::string line;
        for (const Node& node : level) {
          line += (line.empty() ? "" : " ") + node.data;
        }
        levels.push_back(line);
      }
      return levels;
    }
  }
  return {};
}

TEST_P(QueryResultTest, GivesTheNodesBelowInVisitingOrder) {
  const ResultCase& c = GetParam();
  EXPECT_EQ(texts_of(c, c.tree()), c.expected) << query_name(c.query);
}

using V = std::vector<std::string>;

// JoinAtLevelZero gives "" for a position past the two leaves because level 0 yields no leaves
// before any check; FirstTop walks Q, P, Q depth first, giving b b, then c a, then b b;
// ChildWithLevelZero returns P itself as a leaf; SubtreeByIndexField keeps the copy's text P but
// takes the leaves below from Q.
INSTANTIATE_TEST_SUITE_P(
    Results, QueryResultTest,
    ::testing::Values(
        ResultCase{"ChildrenOfLeaf", le_chat, Query::kGetChildren, 0, 1, "", V{}},
        ResultCase{"ChildrenOfGN", le_chat, Query::kGetChildren, 1, 0, "", V{"le", "chat"}},
        ResultCase{"LeavesOfGN", le_chat, Query::kDecapsulate, 1, 0, "", V{"le", "chat"}},
        ResultCase{"LeavesOfLeaf", le_chat, Query::kDecapsulate, 0, 0, "", V{}},
        ResultCase{"JoinedWithSpace", le_chat, Query::kConcat, 1, 0, " ", V{"le chat"}},
        ResultCase{"JoinedWithNothing", le_chat, Query::kConcat, 1, 0, "", V{"lechat"}},
        ResultCase{"JoinedWithLongSep", le_chat, Query::kConcat, 1, 0, " -- ", V{"le -- chat"}},
        ResultCase{"JoinAtLevelZero", le_chat, Query::kConcat, 0, 5, "+", V{""}},
        ResultCase{"SubtreeOfLeaf", le_chat, Query::kSubtree, 0, 1, "", V{"chat"}},
        ResultCase{"SubtreeOfGN", le_chat, Query::kSubtree, 1, 0, "", V{"le chat", "GN"}},
        ResultCase{"SharedLeafTwice", shared_leaf, Query::kDecapsulate, 2, 0, "",
                   V{"le", "chat", "chat", "dort"}},
        ResultCase{"SharedLeafJoined", shared_leaf, Query::kConcat, 2, 0, "/",
                   V{"le/chat/chat/dort"}},
        ResultCase{"SharedLeafSubtree", shared_leaf, Query::kSubtree, 2, 0, "",
                   V{"le chat chat dort", "A B", "S"}},
        ResultCase{"ChildrenOutOfOrder", assorted, Query::kGetChildren, 1, 0, "", V{"c", "a"}},
        ResultCase{"RepeatedChild", assorted, Query::kGetChildren, 1, 1, "", V{"b", "b"}},
        ResultCase{"ChildlessInnerNode", assorted, Query::kDecapsulate, 1, 2, "", V{}},
        ResultCase{"ChildlessInnerJoined", assorted, Query::kConcat, 1, 2, " ", V{""}},
        ResultCase{"ChildlessInnerSubtree", assorted, Query::kSubtree, 1, 2, "", V{"", "R"}},
        ResultCase{"FirstTop", assorted, Query::kDecapsulate, 2, 0, "",
                   V{"b", "b", "c", "a", "b", "b"}},
        ResultCase{"SecondTop", assorted, Query::kConcat, 2, 1, " ", V{""}},
        ResultCase{"FirstTopSubtree", assorted, Query::kSubtree, 2, 0, "",
                   V{"b b c a b b", "Q P Q", "X"}},
        ResultCase{"ParentlessNode", assorted, Query::kSubtree, 1, 3, "", V{"d", "U"}},
        // A child whose level field is 0 is a leaf wherever it stands; one
        // whose index field points elsewhere is read there.
        ResultCase{"ChildWithLevelZero", [] { return with_fields(0, 0); }, Query::kDecapsulate, 2,
                   0, "", V{"P", "b", "c"}},
        ResultCase{"ChildWithOtherIndex", [] { return with_fields(1, 1); }, Query::kDecapsulate, 2,
                   0, "", V{"b", "c", "b", "c"}},
        ResultCase{"SubtreeByIndexField", [] { return with_fields(1, 1); }, Query::kSubtree, 2, 0,
                   "", V{"b c b c", "P Q", "X"}}),
    [](const ::testing::TestParamInfo<ResultCase>& info) { return info.param.name; });

// get_children and decapsulate return plain copies with their source index and level, so "chat"
// appears twice with index 1.
TEST(Queries, CopiesCarryTheSourceFields) {
  const Tree tree = shared_leaf();
  Result<std::vector<Node>> children = get_children(tree, 2, 0);
  ASSERT_TRUE(children.ok());
  EXPECT_EQ(children.value(),
            (std::vector<Node>{Node{{0, 1}, "A", 0, 1}, Node{{1, 2}, "B", 1, 1}}));
  Result<std::vector<Node>> leaves = decapsulate(tree, 2, 0);
  ASSERT_TRUE(leaves.ok());
  EXPECT_EQ(leaves.value(), (std::vector<Node>{Node{{}, "le", 0, 0}, Node{{}, "chat", 1, 0},
                                               Node{{}, "chat", 1, 0}, Node{{}, "dort", 2, 0}}));
}

// Unlike the plain queries, subtree gives every copy its own position: the two Q copies become 0
// and 2 at level 1, each with its own leaf copies, and children lists point at those new
// positions.
TEST(Subtree, RenumbersEveryCopyToItsPlaceInTheResult) {
  Result<Tree> sub = subtree(assorted(), 2, 0);
  ASSERT_TRUE(sub.ok());
  const std::vector<Level> expected{
      {Node{{}, "b", 0, 0}, Node{{}, "b", 1, 0}, Node{{}, "c", 2, 0}, Node{{}, "a", 3, 0},
       Node{{}, "b", 4, 0}, Node{{}, "b", 5, 0}},
      {Node{{0, 1}, "Q", 0, 1}, Node{{2, 3}, "P", 1, 1}, Node{{4, 5}, "Q", 2, 1}},
      {Node{{0, 1, 2}, "X", 0, 2}}};
  EXPECT_EQ(sub.value().levels(), expected);
}

// A chain as tall as a long text's trace would be, walked without recursion.
TEST(Queries, TallChainNeedsNoRecursion) {
  // Every level holds one node whose only child is node 0 below, so the join is just the leaf's
  // text and the subtree keeps all 200001 levels.
  constexpr std::uint64_t kHeight = 200000;
  std::vector<Level> levels{{Node{{}, "seul", 0, 0}}};
  for (std::uint64_t lvl = 1; lvl <= kHeight; ++lvl) {
    levels.push_back({Node{{0}, "n", 0, lvl}});
  }
  const Tree tree(std::move(levels));
  Result<std::string> joined = concat(tree, kHeight, 0, " ");
  ASSERT_TRUE(joined.ok());
  EXPECT_EQ(joined.value(), "seul");
  Result<Tree> sub = subtree(tree, kHeight, 0);
  ASSERT_TRUE(sub.ok());
  EXPECT_EQ(sub.value().levels().size(), kHeight + 1);
  EXPECT_TRUE(is_consistent(sub.value()));
}

class RandomTreeTest : public ::testing::TestWithParam<std::uint64_t> {
 protected:
  // A failed consistency check stops the test before any query runs.
  void SetUp() override {
    tree_ = random_consistent_tree(GetParam());
    ASSERT_TRUE(is_consistent(tree_));
  }
  // Starts from an empty level list until SetUp replaces it.
  Tree tree_{{}};
};

// The reference reads children directly from lvl - 1, so at level 0 the children lists must stay
// empty, or the index would wrap.
TEST_P(RandomTreeTest, QueriesAgreeWithPlainRecursion) {
  for (std::uint64_t lvl = 0; lvl < tree_.levels().size(); ++lvl) {
    for (std::uint64_t i = 0; i < tree_.levels()[lvl].size(); ++i) {
      SCOPED_TRACE("level " + std::to_string(lvl) + ", position " + std::to_string(i));
      const Node& node = tree_.levels()[lvl][i];
      std::vector<Node> expected_children;
      for (std::uint64_t child : node.children) {
        expected_children.push_back(tree_.levels()[lvl - 1][child]);
      }
      Result<std::vector<Node>> children = get_children(tree_, lvl, i);
      ASSERT_TRUE(children.ok());
      EXPECT_EQ(children.value(), expected_children);

      const std::vector<Node> expected_leaves = reference_leaves(tree_, lvl, i);
      Result<std::vector<Node>> leaves = decapsulate(tree_, lvl, i);
      ASSERT_TRUE(leaves.ok());
      EXPECT_EQ(leaves.value(), expected_leaves);

      // The reference join uses the same ", " separator that is passed to concat.
      std::string expected_text;
      for (const Node& leaf : expected_leaves) {
        expected_text += (expected_text.empty() ? "" : ", ") + leaf.data;
      }
      Result<std::string> joined = concat(tree_, lvl, i, ", ");
      ASSERT_TRUE(joined.ok());
      EXPECT_EQ(joined.value(), expected_text);
    }
  }
}

// Every node's subtree must be consistent, match the reference level by level, and give each copy
// the children of the source node it came from, looked up through its index.
TEST_P(RandomTreeTest, SubtreeIsAConsistentTreeThatAnswersLikeTheSource) {
  for (std::uint64_t lvl = 0; lvl < tree_.levels().size(); ++lvl) {
    for (std::uint64_t i = 0; i < tree_.levels()[lvl].size(); ++i) {
      SCOPED_TRACE("level " + std::to_string(lvl) + ", position " + std::to_string(i));
      Result<Tree> result = subtree(tree_, lvl, i);
      ASSERT_TRUE(result.ok());
      const Tree& sub = result.value();
      ASSERT_TRUE(is_consistent(sub));
      const std::vector<std::vector<Node>> gathered = reference_subtree_levels(tree_, lvl, i);
      ASSERT_EQ(sub.levels().size(), gathered.size());
      for (std::uint64_t b = 0; b < gathered.size(); ++b) {
        ASSERT_EQ(texts(sub.levels()[b]), texts(gathered[b])) << "level " << b;
        for (std::uint64_t k = 0; k < gathered[b].size(); ++k) {
          Result<std::vector<Node>> mine = get_children(sub, b, k);
          Result<std::vector<Node>> theirs = get_children(tree_, b, gathered[b][k].index);
          ASSERT_TRUE(mine.ok() && theirs.ok());
          EXPECT_EQ(texts(mine.value()), texts(theirs.value()));
        }
      }
      // The root is the only node at the top level of the result, so it sits at position 0 of
      // level lvl.
      Result<std::vector<Node>> leaves = decapsulate(sub, lvl, 0);
      ASSERT_TRUE(leaves.ok());
      EXPECT_EQ(texts(leaves.value()), texts(reference_leaves(tree_, lvl, i)));
      Result<std::string> mine = concat(sub, lvl, 0, "|");
      Result<std::string> theirs = concat(tree_, lvl, i, "|");
      ASSERT_TRUE(mine.ok() && theirs.ok());
      EXPECT_EQ(mine.value(), theirs.value());
    }
  }
}

// Seeds 0 to 299 each build a different random tree.
INSTANTIATE_TEST_SUITE_P(Seeds, RandomTreeTest, ::testing::Range<std::uint64_t>(0, 300));

}  // namespace
}  // namespace morvex
