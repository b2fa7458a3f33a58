// Groups of equal tokens: always equal within a group, shared for short repeats.
#include "core/token_sharing.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/tokenizer.hpp"

namespace morvex {
namespace {

// Group id of each position from 0 to count - 1, for comparing with a literal vector.
std::vector<std::size_t> groups_of(const TokenSharing& sharing, std::size_t count) {
  std::vector<std::size_t> groups;
  for (std::size_t position = 0; position < count; ++position) {
    groups.push_back(sharing.group_of(position));
  }
  return groups;
}

// What every grouping must satisfy, whatever the table kept.
void expect_consistent(const TokenList& tokens, const TokenSharing& sharing) {
  // Each group's first position must lie in the list and map back to that group, and first
  // positions must rise strictly, so groups are numbered in order of first appearance.
  for (std::size_t group = 0; group < sharing.size(); ++group) {
    const std::size_t first = sharing.first_position(group);
    ASSERT_LT(first, tokens.size());
    EXPECT_EQ(sharing.group_of(first), group);
    if (group > 0) {
      EXPECT_LT(sharing.first_position(group - 1), first) << "groups out of order";
    }
  }
  // Every token must equal the first token of its group.
  for (std::size_t position = 0; position < tokens.size(); ++position) {
    const std::size_t group = sharing.group_of(position);
    ASSERT_LT(group, sharing.size());
    EXPECT_EQ(tokens[sharing.first_position(group)], tokens[position]) << "at " << position;
  }
}

TEST(TokenSharing, RepeatedShortTokensShareAGroup) {
  const TokenList tokens = tokenize("le chat, le chien, le loup");
  const TokenSharing sharing(tokens);
  // The tokens are le, chat, ",", le, chien, ",", le, loup, so both repeats of "le" and of ","
  // reuse the group of their first appearance.
  EXPECT_EQ(groups_of(sharing, tokens.size()), (std::vector<std::size_t>{0, 1, 2, 0, 3, 2, 0, 4}));
  EXPECT_EQ(sharing.size(), 5u);
  expect_consistent(tokens, sharing);
}

// The 8-byte "12345678" repeats into group 2, while every 9- and 25-byte occurrence opens a new
// group.
TEST(TokenSharing, TokensLongerThanAWordGetGroupsOfTheirOwn) {
  const TokenList tokens = tokenize(
      "anticonstitutionnellement anticonstitutionnellement 12345678 "
      "12345678 123456789 123456789");
  const TokenSharing sharing(tokens);
  EXPECT_EQ(groups_of(sharing, tokens.size()), (std::vector<std::size_t>{0, 1, 2, 2, 3, 4}));
}

TEST(TokenSharing, TokensThatDifferOnlyPastTheirEndStayApart) {
  // "a" and "a\0" pack to the same word; their sizes tell them apart.
  const TokenList tokens = tokenize(std::string("a a\0 a b\0\0 b", 13));
  const TokenSharing sharing(tokens);
  EXPECT_EQ(groups_of(sharing, tokens.size()), (std::vector<std::size_t>{0, 1, 0, 2, 3}));
}

TEST(TokenSharing, EmptyList) {
  // Text with only spaces yields no tokens and so no groups.
  const TokenList tokens = tokenize("   ");
  const TokenSharing sharing(tokens);
  EXPECT_EQ(sharing.size(), 0u);
}

TEST(TokenSharing, GroupsStayConsistentWhenTheTableOverflows) {
  // Far more distinct short tokens than the table has slots, with repeats.
  std::mt19937 random(7);
  std::uniform_int_distribution<int> word(0, 20000);
  std::string text;
  for (int i = 0; i < 60000; ++i) {
    text += "w" + std::to_string(word(random)) + (i % 7 == 0 ? ", " : " ");
  }
  const TokenList tokens = tokenize(text);
  const TokenSharing sharing(tokens);
  expect_consistent(tokens, sharing);
  // At least one repeat must still have shared a group despite the overflow.
  EXPECT_LT(sharing.size(), tokens.size());
}

}  // namespace
}  // namespace morvex
