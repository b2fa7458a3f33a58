// Sorting the rule dictionary into label rules and pattern rules.
#include "core/engine/rule_classification.hpp"

#include <algorithm>
#include <string_view>

namespace morvex {

Result<RuleTables> classify_rules(RuleMap&& rules, DiagnosticOutput& out) {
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
    out.append(std::string_view(rule.key())).append(" : ").append(std::string_view(rule.mapped()));
    MORVEX_TRY(out.end_line());
    tables.label_rules.insert(std::move(rule));
  }
  return tables;
}

}  // namespace morvex
