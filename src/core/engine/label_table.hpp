// The labels of one engine call as numbers, and what the engine needs to know of each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/base/padded_text.hpp"
#include "core/engine/rule_map.hpp"
#include "core/engine/string_index.hpp"

namespace morvex {

// A label as a number: 0 is the empty label, which a text gets when no label
// rule names it, and n + 1 the value of the label rule whose id is n. A rule
// table of 2**32 - 1 rules would take hundreds of gigabytes to convert, so
// the numbers fit.
using LabelId = std::uint32_t;

inline constexpr LabelId kEmptyLabel = 0;

// Labels stay numbers through a whole engine call, four bytes per node, and
// become text only where a line is printed or a window looked up. This table
// turns a number into its text, and answers the questions the step loop asks
// about a label without a lookup of its own each time.
class LabelTable {
 public:
  // The labels of `label_rules`, and whether each is a key of
  // `pattern_rules` by itself; both indexes must outlive the table.
  LabelTable(const StringIndex& label_rules, const StringIndex& pattern_rules)
      : label_rules_(label_rules), label_of_pattern_key_(pattern_rules.size(), kUnknown) {
    texts_.reserve(label_rules.size() + 1);
    pattern_alone_.reserve(label_rules.size() + 1);
    texts_.push_back(PaddedText());
    pattern_alone_.push_back(kNoPattern);
    for (std::size_t id = 0; id < label_rules.size(); ++id) {
      const PaddedText text = label_rules.value(id);
      texts_.push_back(text);
      // Every pattern key holds the separator: a label without it is none.
      const bool may_be_key = text.view().find(kPatternSeparator) != std::string_view::npos;
      pattern_alone_.push_back(may_be_key ? pattern_rules.find_padded_id(text).value_or(kNoPattern)
                                          : kNoPattern);
    }
  }

  // The text of `label`.
  PaddedText text(LabelId label) const { return texts_[label]; }

  // The id of the pattern rule whose key is `label` alone, which a window of
  // that one label matches, or nothing.
  std::optional<std::size_t> pattern_alone(LabelId label) const {
    const std::size_t pattern = pattern_alone_[label];
    return pattern == kNoPattern ? std::nullopt : std::optional<std::size_t>(pattern);
  }

  // The label of a node whose text is the key of the pattern rule `pattern`
  // (`key`): looked up once per pattern rule. A pattern key holds the
  // separator and no label key does, so this is always the empty label; the
  // lookup says so rather than assume it.
  LabelId label_of_pattern_key(std::size_t pattern, std::string_view key) {
    LabelId& label = label_of_pattern_key_[pattern];
    if (label == kUnknown) {
      const std::optional<std::size_t> rule = label_rules_.find_id(key);
      label = rule ? static_cast<LabelId>(*rule + 1) : kEmptyLabel;
    }
    return label;
  }

 private:
  static constexpr std::size_t kNoPattern = static_cast<std::size_t>(-1);
  static constexpr LabelId kUnknown = static_cast<LabelId>(-1);

  const StringIndex& label_rules_;
  // By label.
  std::vector<PaddedText> texts_;
  std::vector<std::size_t> pattern_alone_;
  // By pattern rule: the label of a node carrying its key, kUnknown until
  // looked up.
  std::vector<LabelId> label_of_pattern_key_;
};

}  // namespace morvex
