// Tests that crafted rule keys cannot crowd the rule tables: keys made to collide under one hash
// key, or under the standard library's unkeyed hash, spread under the process's random key.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/rule_map.hpp"
#include "core/engine/string_index.hpp"
#include "core/hash/hash_key.hpp"
#include "core/hash/key_words.hpp"
#include "support/crafted_keys.hpp"

namespace morvex {
namespace {

using test_support::keys_sharing_std_hash;
using test_support::keys_where;

// A key that someone who crafts rules might have learnt or guessed.
constexpr SipKey kKnownKey{0x0123456789abcdefULL, 0x0f1e2d3c4b5a6978ULL};

// With n keys in at least n buckets, evenly spread keys leave no bucket with
// more than a handful; the odds that one holds this many are far below one
// in a billion.
constexpr std::size_t kMostKeysInABucket = 16;

std::size_t largest_bucket(const RuleMap& map) {
  std::size_t largest = 0;
  for (std::size_t bucket = 0; bucket < map.bucket_count(); ++bucket) {
    largest = std::max(largest, map.bucket_size(bucket));
  }
  return largest;
}

RuleMap map_of(const std::vector<std::string>& keys, StringHash hash = StringHash()) {
  RuleMap map(keys.size(), hash);
  for (const std::string& key : keys) {
    map.emplace(key, "V");
  }
  return map;
}

TEST(HashKeyTest, DrawnOnceForTheProcess) {
  EXPECT_EQ(process_hash_key(), process_hash_key());
  EXPECT_NE(process_hash_key(), SipKey{});
}

// Anyone can compute the standard library's hash: two thousand keys that
// share one value of it, as the rule map once hashed, would all fall into one
// bucket and make every insertion walk them all.
TEST(HashSpreadTest, RuleMapSpreadsKeysSharingTheStandardHash) {
  const std::vector<std::string> keys = keys_sharing_std_hash(2000);
  if (keys.empty()) {
    GTEST_SKIP() << "this standard library's std::hash is not the one the keys are crafted for";
  }
  const RuleMap map = map_of(keys);
  EXPECT_EQ(map.size(), keys.size());
  EXPECT_LE(largest_bucket(map), kMostKeysInABucket);
}

TEST(HashSpreadTest, RuleMapSpreadsKeysCraftedAgainstAnotherKey) {
  const StringHash known(kKnownKey);
  const std::size_t buckets = RuleMap(1000, known).bucket_count();
  const std::vector<std::string> keys =
      keys_where(1000, [&](std::string_view key) { return known(key) % buckets == 0; });
  // Under the key they were crafted for, they all share one bucket...
  const RuleMap crowded = map_of(keys, known);
  ASSERT_EQ(crowded.bucket_count(), buckets);
  EXPECT_EQ(crowded.bucket_size(0), keys.size());
  // ... and under the process's key they spread.
  EXPECT_LE(largest_bucket(map_of(keys)), kMostKeysInABucket);
}

TEST(HashSpreadTest, StringIndexSpreadsKeysCraftedAgainstAnotherKey) {
  // The low ten bits of the hash choose the group in any index of up to 1024
  // groups: 512 keys take 128 of them.
  const SipHasher13 known(kKnownKey);
  const std::vector<std::string> keys = keys_where(512, [&](std::string_view key) {
    return (hash_text(known, key, KeyWords(key)) & 1023) == 0;
  });
  const RuleMap rules = map_of(keys);
  const StringIndex crowded(rules, kKnownKey);
  const StringIndex spread(rules);
  for (const std::string& key : keys) {
    ASSERT_TRUE(crowded.contains(key)) << key;
    ASSERT_TRUE(spread.contains(key)) << key;
  }
  // Under the known key every key wants the same group, so they fill a run of
  // 64 groups that lookups walk; under the process's key a lookup reads one
  // group or two. The odds of a run of eight full groups are below one in
  // ten billion.
  EXPECT_EQ(crowded.longest_probe(), keys.size() / 8);
  EXPECT_LE(spread.longest_probe(), 8u);
}

}  // namespace
}  // namespace morvex
