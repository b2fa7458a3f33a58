// The labels of one engine step, joined once so that every window is a slice of one text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/base/padded_text.hpp"
#include "core/engine/rule_map.hpp"
#include "core/output/block_copy.hpp"

namespace morvex {

// The labels of one step in order, each followed by the separator, in one
// padded text. A window of labels is then a slice of it: no window is joined
// or copied on its own.
class StepLabels {
 public:
  // Room for `count` labels of a few bytes each; more is taken as needed.
  explicit StepLabels(std::size_t count) : text_(8 * count) { starts_.reserve(count + 1); }

  // Appends `label`.
  void add(PaddedText label) {
    const std::size_t needed = size_ + label.size() + 1;
    if (needed > text_.capacity()) {
      text_.grow(needed, size_);
    }
    starts_.push_back(size_);
    // The copy's overrun and the separator land within the capacity and its
    // padding.
    char* end = copy_blocks(text_.data() + size_, label);
    *end = kPatternSeparator;
    size_ += label.size() + 1;
  }

  // Ends the list; call once, after the last `add`.
  void finish() {
    starts_.push_back(size_);
    // A plain loop over the bytes, which the compiler vectorizes, where
    // std::count tests them one at a time.
    const char* text = text_.data();
    std::size_t separators = 0;
    for (std::size_t at = 0; at < size_; ++at) {
      separators += text[at] == kPatternSeparator ? 1 : 0;
    }
    holds_separator_ = separators > count();
  }

  // The number of labels.
  std::size_t count() const { return starts_.size() - 1; }

  // The labels [lower, upper) joined with the separator; lower < upper <=
  // count().
  PaddedText window(std::uint64_t lower, std::uint64_t upper) const {
    return text_.text(starts_[lower], starts_[upper] - 1 - starts_[lower]);
  }

  // Whether some label itself holds the separator.
  bool holds_separator() const { return holds_separator_; }

 private:
  // The labels and their separators up to size_.
  PaddedBuffer text_;
  std::size_t size_ = 0;
  // Where each label starts in text_, then size_.
  std::vector<std::size_t> starts_;
  bool holds_separator_ = false;
};

}  // namespace morvex
