// The rules of engine calls sorted and indexed once, for calls that print no line.
#pragma once

#include <cstdint>

#include "core/engine/label_table.hpp"
#include "core/engine/rule_classification.hpp"
#include "core/engine/rule_map.hpp"
#include "core/engine/string_index.hpp"
#include "core/engine/window_finder.hpp"

namespace morvex {

// What the engine makes of its rules before the first step: the rules
// sorted into label and pattern rules, their indexes, the table of labels
// and the pattern keys as paths. Calls with the same rules share one: the
// conversion and the indexing cost as much as the steps over thousands of
// tokens. Never changed once made, so calls in several threads may read it
// at once; each call copies the two small tables that it updates as it goes.
// The label-rule lines are not kept: calls that print them sort the rules
// themselves (run_engine with a RuleMap).
class PreparedRules {
 public:
  explicit PreparedRules(RuleMap&& rules)
      : tables_(classify_rules(std::move(rules))),
        label_rules_(tables_.label_rules),
        pattern_rules_(tables_.pattern_rules),
        table_(label_rules_, pattern_rules_),
        finder_(table_, label_rules_.size() + 1, pattern_rules_, tables_.max_pattern_length - 1) {}
  // The indexes point into the tables, and the table and the finder into the
  // indexes.
  PreparedRules(const PreparedRules&) = delete;
  PreparedRules& operator=(const PreparedRules&) = delete;

  const StringIndex& label_rules() const { return label_rules_; }
  const StringIndex& pattern_rules() const { return pattern_rules_; }
  std::uint64_t max_pattern_length() const { return tables_.max_pattern_length; }
  const LabelTable& table() const { return table_; }
  const WindowFinder& finder() const { return finder_; }

 private:
  const RuleTables tables_;
  const StringIndex label_rules_;
  const StringIndex pattern_rules_;
  const LabelTable table_;
  const WindowFinder finder_;
};

}  // namespace morvex
