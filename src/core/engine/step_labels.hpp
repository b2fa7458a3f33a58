// The labels of one engine step, joined once so that every window is a slice of one text.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/engine/rule_map.hpp"
#include "core/output/block_copy.hpp"

namespace morvex {

// The labels of one step in order, each followed by the separator, in one
// text. A window of labels is then a slice of it: no window is joined or
// copied on its own. The text keeps kCopyBlock spare bytes past its end, so
// windows and labels can be block-copied.
class StepLabels {
 public:
  // Room for `count` labels of a few bytes each; more is taken as needed.
  explicit StepLabels(std::size_t count) {
    starts_.reserve(count + 1);
    text_.resize(8 * count + kCopyBlock);
  }

  // Appends `label`, whose bytes must be followed by kCopyBlock readable ones.
  void add(std::string_view label) {
    const std::size_t needed = size_ + label.size() + 1 + kCopyBlock;
    if (needed > text_.size()) {
      text_.resize(std::max(needed, 2 * text_.size()));
    }
    starts_.push_back(size_);
    char* end = copy_blocks(text_.data() + size_, label.data(), label.size());
    *end = kPatternSeparator;
    size_ += label.size() + 1;
  }

  // Ends the list; call once, after the last `add`.
  void finish() {
    starts_.push_back(size_);
    // A plain loop over the bytes, which the compiler vectorizes, where
    // std::count tests them one at a time.
    std::size_t separators = 0;
    for (std::size_t at = 0; at < size_; ++at) {
      separators += text_[at] == kPatternSeparator ? 1 : 0;
    }
    holds_separator_ = separators > count();
  }

  // The number of labels.
  std::size_t count() const { return starts_.size() - 1; }

  // The labels [lower, upper) joined with the separator; lower < upper <=
  // count(). Its bytes are followed by kCopyBlock readable ones.
  std::string_view window(std::uint64_t lower, std::uint64_t upper) const {
    return std::string_view(text_.data() + starts_[lower], starts_[upper] - 1 - starts_[lower]);
  }

  // Whether some label itself holds the separator.
  bool holds_separator() const { return holds_separator_; }

 private:
  // The labels and their separators up to size_, then room to spare.
  std::vector<char> text_;
  std::size_t size_ = 0;
  // Where each label starts in text_, then size_.
  std::vector<std::size_t> starts_;
  bool holds_separator_ = false;
};

}  // namespace morvex
