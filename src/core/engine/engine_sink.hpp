// Where the engine's diagnostic work goes: its lines to a descriptor, nowhere, or its matches kept.
#pragma once

#include <cstdint>
#include <vector>

#include "core/engine/label_table.hpp"
#include "core/output/diagnostic_output.hpp"

namespace morvex {

// The engine is a template over its sink, chosen at compile time: a sink
// without lines compiles a step loop that formats nothing at all, and one
// with lines calls no function through a pointer per line. A sink has
//   - `kLines`: whether the diagnostic lines are printed, through `lines()`;
//   - `on_match(step, first, last)`: called for every window that matched,
//     step counted from 1, `first` and `last` the positions (inclusive) of
//     the window's labels in the level that the step scanned;
//   - optionally `on_leaf_labels(labels)`: called once before the first step
//     with the label of every token, as ids of the call's label index (a
//     label rule's id plus one, kEmptyLabel for none).

// The lines to a diagnostic output, the matches dropped.
class LinesSink {
 public:
  static constexpr bool kLines = true;

  explicit LinesSink(DiagnosticOutput& out) : out_(out) {}
  DiagnosticOutput& lines() { return out_; }
  void on_match(std::uint64_t, std::uint64_t, std::uint64_t) {}

 private:
  DiagnosticOutput& out_;
};

// Nothing kept, nothing formatted.
class NoLines {
 public:
  static constexpr bool kLines = false;

  void on_match(std::uint64_t, std::uint64_t, std::uint64_t) {}
};

// One window that matched: the m-th record of a step is the m-th node of the
// level that step built, whose text is the pattern key.
struct MatchRecord {
  std::uint64_t step;
  std::uint64_t first;
  std::uint64_t last;

  bool operator==(const MatchRecord&) const = default;
};

// The matches kept, in the order found, and the tokens' labels when asked
// for; no line formatted.
class MatchRecords {
 public:
  static constexpr bool kLines = false;

  MatchRecords() = default;
  explicit MatchRecords(bool keep_leaf_labels) : keep_leaf_labels_(keep_leaf_labels) {}

  void on_match(std::uint64_t step, std::uint64_t first, std::uint64_t last) {
    records_.push_back(MatchRecord{step, first, last});
  }
  void on_leaf_labels(const std::vector<LabelId>& labels) {
    if (keep_leaf_labels_) {
      leaf_labels_ = labels;
    }
  }
  const std::vector<MatchRecord>& records() const { return records_; }
  std::vector<MatchRecord> take() && { return std::move(records_); }
  // The tokens' labels, when kept; empty otherwise.
  std::vector<LabelId> take_leaf_labels() && { return std::move(leaf_labels_); }

 private:
  std::vector<MatchRecord> records_;
  bool keep_leaf_labels_ = false;
  std::vector<LabelId> leaf_labels_;
};

// The lines to a diagnostic output and the matches kept.
class LinesAndMatchRecords : public MatchRecords {
 public:
  static constexpr bool kLines = true;

  explicit LinesAndMatchRecords(DiagnosticOutput& out) : out_(out) {}
  DiagnosticOutput& lines() { return out_; }

 private:
  DiagnosticOutput& out_;
};

}  // namespace morvex
