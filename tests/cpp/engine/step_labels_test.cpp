// Tests of a step's labels: every window is its labels joined, wherever the joined stretch ends.
#include "core/engine/step_labels.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/engine/label_table.hpp"
#include "core/engine/string_index.hpp"

namespace morvex {
namespace {

// Labels of assorted sizes, one holding the separator and one longer than a
// block copy.
const RuleMap kLabelRules{
    {"a", "DET"}, {"b", "N"}, {"c", "A+B"}, {"d", ""}, {"e", std::string(70, 'L')}};

// The labels of `texts`, numbered as the engine numbers them.
std::vector<LabelId> labels_of(const StringIndex& rules, const std::vector<std::string>& texts) {
  std::vector<LabelId> labels;
  for (const std::string& text : texts) {
    const auto rule = rules.find_id(text);
    labels.push_back(rule ? static_cast<LabelId>(*rule + 1) : kEmptyLabel);
  }
  return labels;
}

std::string joined(const std::vector<std::string>& texts, std::size_t lower, std::size_t upper) {
  std::string window;
  for (std::size_t k = lower; k < upper; ++k) {
    window += (k == lower ? "" : "+");
    const auto rule = kLabelRules.find(texts[k]);
    window += rule == kLabelRules.end() ? "" : rule->second;
  }
  return window;
}

// Windows moving forward as the engine moves them, some as wide as the
// stretch joined at a time or wider, across every border of the stretches.
TEST(StepLabelsTest, EveryWindowIsItsLabelsJoined) {
  const StringIndex label_rules(kLabelRules);
  const RuleMap no_patterns;
  const StringIndex pattern_rules(no_patterns);
  const LabelTable table(label_rules, pattern_rules);
  std::vector<std::string> texts;
  for (std::size_t k = 0; k < 20000; ++k) {
    texts.push_back(std::string(1, static_cast<char>('a' + (k * 7 + k / 13) % 6)));
  }
  StepLabels labels(labels_of(label_rules, texts), table);
  ASSERT_EQ(labels.count(), texts.size());
  for (const std::size_t width : {1u, 2u, 3u, 5000u, 9000u}) {
    SCOPED_TRACE("width " + std::to_string(width));
    StepLabels step(labels_of(label_rules, texts), table);
    for (std::size_t lower = 0; lower + width <= texts.size(); lower += 1 + lower % 977) {
      ASSERT_EQ(step.window(lower, lower + width).view(), joined(texts, lower, lower + width))
          << "lower " << lower;
      // The same start again, narrower: the engine's next span.
      ASSERT_EQ(step.window(lower, lower + 1).view(), joined(texts, lower, lower + 1));
    }
  }
}

}  // namespace
}  // namespace morvex
