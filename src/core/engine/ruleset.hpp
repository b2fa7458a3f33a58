// The rule dictionary and its split into label rules and pattern rules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/base/result.hpp"
#include "core/output/diagnostic_output.hpp"

namespace morvex {

// Hashes any string-like key as its bytes, so that maps keyed by std::string
// can be searched with a std::string_view without building a string.
struct StringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const noexcept {
    return std::hash<std::string_view>{}(text);
  }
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
