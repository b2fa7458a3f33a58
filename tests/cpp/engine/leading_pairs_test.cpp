// Tests of the pairs that start a pattern key: no window that is a key is ever turned away.
#include "core/engine/leading_pairs.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "core/engine/label_table.hpp"
#include "core/engine/string_index.hpp"

namespace morvex {
namespace {

// Labels with an empty text (a token no rule names), a text holding the
// separator, texts that are pieces of keys and one that is none.
const RuleMap kLabelRules{{"le", "DET"}, {"chat", "NC"}, {"noir", "ADJ"},
                          {"dort", "V"}, {"y", "A+B"},   {"z", "B"},
                          {"x", "A"},    {"!", "PONCT"}, {"w", "NC+ADJ"}};

// Keys of two to four pieces, with empty pieces, with a piece no label has,
// and keys that only a window holding a label with the separator spells.
const RuleMap kPatternRules{{"DET+NC", "GN"},    {"DET+NC+ADJ", "GN"}, {"NC+V", "GV"},
                            {"+NC", "X"},        {"++", "Y"},          {"A+B+NC", "Z"},
                            {"UNKNOWN+NC", "W"}, {"DET+NC+ADJ+V", "P"}};

// Every window of two to four labels that is a pattern key passes its first
// two labels; and some pair that starts no key is turned away.
TEST(LeadingPairsTest, PassesEveryWindowThatIsAKey) {
  const StringIndex label_rules(kLabelRules);
  const StringIndex pattern_rules(kPatternRules);
  const LabelTable table(label_rules, pattern_rules);
  const std::size_t label_count = label_rules.size() + 1;
  const LeadingPairs pairs(table, label_count, pattern_rules);
  std::size_t keys_found = 0;
  for (std::size_t width = 2; width <= 4; ++width) {
    std::vector<LabelId> window(width, 0);
    while (true) {
      std::string text(table.text(window[0]).view());
      for (std::size_t k = 1; k < width; ++k) {
        text += kPatternSeparator;
        text += table.text(window[k]).view();
      }
      if (pattern_rules.contains(text)) {
        ++keys_found;
        EXPECT_TRUE(pairs.may_start(window[0], window[1])) << text;
      }
      std::size_t k = 0;
      while (k < width && ++window[k] == label_count) {
        window[k++] = 0;
      }
      if (k == width) {
        break;
      }
    }
  }
  // Every key but the one with a piece that no label has, some several ways.
  EXPECT_GE(keys_found, kPatternRules.size() - 1);
  std::size_t turned_away = 0;
  for (LabelId first = 0; first < label_count; ++first) {
    for (LabelId second = 0; second < label_count; ++second) {
      turned_away += pairs.may_start(first, second) ? 0 : 1;
    }
  }
  EXPECT_GT(turned_away, 0u);
}

}  // namespace
}  // namespace morvex
