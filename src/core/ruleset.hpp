// The rule dictionary and its split into label rules and pattern rules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/diagnostic_output.hpp"
#include "core/hash_key.hpp"
#include "core/result.hpp"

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
std::uint64_t piece_count(std::string_view key);

// The rules of one engine call, sorted by the shape of their keys.
struct RuleTables {
  // Keys of one piece: a node's text, mapped to the label it gets.
  RuleMap label_rules;
  // Keys of two pieces or more: labels joined by the separator. Only the keys
  // matter to the engine.
  RuleMap pattern_rules;
  // The largest piece count among the pattern keys; 1 without pattern rules.
  std::uint64_t max_pattern_length = 1;
};

// Moves every rule of `rules` into the table its key's piece count chooses,
// visiting `rules` in its own order, and prints "key : value" to `out` for each
// label rule as it is stored. Fails only when printing fails.
Result<RuleTables> classify_rules(RuleMap&& rules, DiagnosticOutput& out);

}  // namespace morvex
