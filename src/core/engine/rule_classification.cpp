// Sorting the rule dictionary into label rules and pattern rules.
#include "core/engine/rule_classification.hpp"

#include <algorithm>
#include <string_view>

namespace morvex {

namespace {

// Sorts the rules, calling `label_rule_stored(rule)` on each label rule as it
// is stored; stops at the first error it returns.
template <class LabelRuleStored>
Result<RuleTables> sort_rules(RuleMap&& rules, LabelRuleStored label_rule_stored) {
  RuleTables tables;
  // Each table sized once for its rules: growing it step by step would hash
  // every key again at each step.
  std::size_t patterns = 0;
  for (const auto& rule : rules) {
    patterns += rule.first.find(kPatternSeparator) != std::string::npos ? 1 : 0;
  }
  tables.pattern_rules.reserve(patterns);
  tables.label_rules.reserve(rules.size() - patterns);
  // Extracting nodes moves each rule into its table without copying its texts
  // and empties the rule map as it goes.
  for (auto it = rules.begin(); it != rules.end();) {
    auto rule = rules.extract(it++);
    const std::uint64_t pieces = piece_count(rule.key());
    if (pieces >= 2) {
      tables.max_pattern_length = std::max(tables.max_pattern_length, pieces);
      tables.pattern_rules.insert(std::move(rule));
      continue;
    }
    MORVEX_TRY(label_rule_stored(rule));
    tables.label_rules.insert(std::move(rule));
  }
  return tables;
}

}  // namespace

Result<RuleTables> classify_rules(RuleMap&& rules, DiagnosticOutput& out) {
  return sort_rules(std::move(rules), [&](const RuleMap::node_type& rule) {
    out.append(std::string_view(rule.key())).append(" : ").append(std::string_view(rule.mapped()));
    return out.end_line();
  });
}

RuleTables classify_rules(RuleMap&& rules) {
  return std::move(
      sort_rules(std::move(rules), [](const RuleMap::node_type&) { return Status<>{}; }).value());
}

}  // namespace morvex
