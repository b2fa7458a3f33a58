// Tests of the flat hash index the engine searches its rules with.
#include "core/engine/string_index.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/padded_copy.hpp"

namespace morvex {
namespace {

TEST(StringIndexTest, FindsEveryKeyAndNothingElse) {
  RuleMap rules{{"", "VIDE"}, {"+", "P"}, {"DET+N", "GN"}, {"a-very-long-key-of-many-words", "L"}};
  for (int k = 0; k < 1000; ++k) {
    rules.emplace("mot" + std::to_string(k), "N" + std::to_string(k));
  }
  const StringIndex index(rules);
  for (const auto& [key, value] : rules) {
    const std::optional<std::string_view> found = index.find(key);
    ASSERT_TRUE(found.has_value()) << key;
    EXPECT_EQ(*found, value);
  }
  for (const std::string& absent :
       std::vector<std::string>{"DET", "DET+N+", "++", "mot1000", "a-very-long-key-of-many-word",
                                std::string("DET+N\0", 6)}) {
    EXPECT_FALSE(index.contains(absent)) << absent;
  }
}

// Keys of every size up to past two words, each next to texts that differ
// from it in one byte only, at each position in turn: short keys are compared
// by a few words, so every byte must count, and long ones by their bytes.
TEST(StringIndexTest, EveryByteOfEverySizeCounts) {
  RuleMap rules;
  for (std::size_t size = 0; size <= 40; ++size) {
    std::string key;
    for (std::size_t k = 0; k < size; ++k) {
      key.push_back(static_cast<char>('a' + (size + k) % 26));
    }
    rules.emplace(key, std::to_string(size));
  }
  const StringIndex index(rules);
  // Both lookups, the padded one reading a text followed by garbage.
  const auto expect_found = [&](const std::string& text, std::optional<std::string_view> value) {
    EXPECT_EQ(index.find(text), value) << text;
    const PaddedBuffer padded = test_support::padded_copy(text + std::string(kPadding, '+'));
    EXPECT_EQ(index.find_padded(padded.text(0, text.size())), value) << text;
  };
  for (const auto& [key, value] : rules) {
    expect_found(key, value);
    for (std::size_t at = 0; at < key.size(); ++at) {
      std::string near = key;
      near[at] = '+';
      expect_found(near, std::nullopt);
    }
    expect_found(key + "a", std::nullopt);
  }
}

TEST(StringIndexTest, EmptyMapFindsNothing) {
  const RuleMap rules;
  const StringIndex index(rules);
  EXPECT_FALSE(index.contains(""));
  EXPECT_FALSE(index.contains("le"));
}

}  // namespace
}  // namespace morvex
