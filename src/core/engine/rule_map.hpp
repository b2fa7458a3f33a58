// The rule dictionary as the core holds it, and the separator that joins the labels of a pattern.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/hash/hash_key.hpp"
#include "core/hash/siphash.hpp"

namespace morvex {

// Hashes any string-like key as its bytes with SipHash-1-3 under a secret
// key, so that no set of rules, however chosen, piles up in a few buckets.
// Transparent: maps keyed by std::string can be searched with a
// std::string_view without building a string.
struct StringHash {
  using is_transparent = void;

  // Hashes under the process's key.
  StringHash() : start(process_hash_key()) {}
  // Hashes under `key`.
  explicit StringHash(SipKey key) : start(key) {}

  std::size_t operator()(std::string_view text) const noexcept {
    return static_cast<std::size_t>(sip_hash(start, text));
  }

  // A hasher set up for the key, copied to start each hash.
  SipHasher13 start;
};

// A string-to-string map comparing whole keys byte for byte. Its iteration
// order is unspecified.
using RuleMap = std::unordered_map<std::string, std::string, StringHash, std::equal_to<>>;

// Joins the labels of a pattern rule's key.
inline constexpr char kPatternSeparator = '+';

// The number of pieces of `key` cut at every separator, empty pieces included:
// the number of separators plus one.
inline std::uint64_t piece_count(std::string_view key) {
  return static_cast<std::uint64_t>(std::count(key.begin(), key.end(), kPatternSeparator)) + 1;
}

}  // namespace morvex
