// Tests of the flat hash index the engine searches its rules with.
#include "core/string_index.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace morvex {
namespace {

TEST(StringIndexTest, FindsEveryKeyAndNothingElse) {
  RuleMap rules{{"", "VIDE"}, {"+", "P"}, {"DET+N", "GN"}, {"a-very-long-key-of-many-words", "L"}};
  for (int k = 0; k < 1000; ++k) {
    rules.emplace("mot" + std::to_string(k), "N" + std::to_string(k));
  }
  const StringIndex index(rules);
  for (const auto& [key, value] : rules) {
    const std::string* found = index.find(key);
    ASSERT_NE(found, nullptr) << key;
    EXPECT_EQ(*found, value);
  }
  // The absent strings are prefixes, extensions and near misses of real keys, including a key one
  // word short and "DET+N" followed by a zero byte. The last differs from a stored key only past a
  // NUL, so a lookup must compare whole lengths.
  for (const std::string& absent :
       std::vector<std::string>{"DET", "DET+N+", "++", "mot1000", "a-very-long-key-of-many-word",
                                std::string("DET+N\0", 6)}) {
    EXPECT_FALSE(index.contains(absent)) << absent;
  }
}

// With no keys in the map, even the empty string, which is a key in the test above, must not be
// found.
TEST(StringIndexTest, EmptyMapFindsNothing) {
  const RuleMap rules;
  const StringIndex index(rules);
  EXPECT_FALSE(index.contains(""));
  EXPECT_FALSE(index.contains("le"));
}

}  // namespace
}  // namespace morvex
