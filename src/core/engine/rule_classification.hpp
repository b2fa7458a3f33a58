// The split of one call's rules into label rules and pattern rules.
#pragma once

#include <cstdint>

#include "core/base/result.hpp"
#include "core/engine/rule_map.hpp"
#include "core/output/diagnostic_output.hpp"

namespace morvex {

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

// The same, printing nothing.
RuleTables classify_rules(RuleMap&& rules);

}  // namespace morvex
