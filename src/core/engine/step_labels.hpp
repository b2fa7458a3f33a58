// The labels of one engine step, joined a stretch at a time so that every window is a slice of one
// text.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/base/block_copy.hpp"
#include "core/base/padded_text.hpp"
#include "core/engine/label_table.hpp"
#include "core/engine/rule_map.hpp"

namespace morvex {

// The labels of one step, as numbers, and a stretch of them joined as text:
// each label followed by the separator, in one padded text. A window of
// labels is a slice of that stretch, neither joined nor copied on its own.
// Windows move forward only (each starts at or after the last one's start),
// so the stretch is rebuilt, a few thousand labels on from the window that
// left it, as they go: the joined text never costs more than a stretch.
class StepLabels {
 public:
  // The labels `labels`, whose texts `table` gives; the table must outlive
  // this object.
  StepLabels(std::vector<LabelId> labels, const LabelTable& table)
      : labels_(std::move(labels)), table_(table), text_(kStretch * 8) {
    starts_.reserve(kStretch + 1);
  }

  // The number of labels.
  std::size_t count() const { return labels_.size(); }

  // The label at `position`, below count().
  LabelId label(std::size_t position) const { return labels_[position]; }

  // The labels [lower, upper) joined with the separator; lower < upper <=
  // count(), and `lower` at or after the `lower` of every earlier call. Valid
  // until the next call.
  PaddedText window(std::uint64_t lower, std::uint64_t upper) {
    if (lower < first_ || upper > end_) {
      join_from(lower, upper);
    }
    const std::size_t* starts = starts_.data();
    const std::size_t start = starts[lower - first_];
    return text_.text(start, starts[upper - first_] - 1 - start);
  }

 private:
  // Labels joined at a time, unless a window holds more.
  static constexpr std::size_t kStretch = 4096;

  // Joins the labels from `lower` on: at least up to `upper`, and a stretch.
  void join_from(std::size_t lower, std::size_t upper) {
    first_ = lower;
    const std::size_t last = std::max(upper, std::min(labels_.size(), lower + kStretch));
    starts_.clear();
    std::size_t size = 0;
    for (std::size_t position = lower; position < last; ++position) {
      const PaddedText label = table_.text(labels_[position]);
      const std::size_t needed = size + label.size() + 1;
      if (needed > text_.capacity()) {
        text_.grow(needed);
      }
      starts_.push_back(size);
      // The copy's overrun and the separator land within the capacity and its
      // padding.
      char* end = copy_blocks(text_.data() + size, label);
      *end = kPatternSeparator;
      size = needed;
    }
    starts_.push_back(size);
    end_ = last;
  }

  std::vector<LabelId> labels_;
  const LabelTable& table_;
  // The labels [first_, end_) joined, each followed by the separator; label
  // first_ + k starts at starts_[k], and the last entry is the end.
  std::size_t first_ = 0;
  std::size_t end_ = 0;
  std::vector<std::size_t> starts_{0};
  PaddedBuffer text_;
};

}  // namespace morvex
