// The engine's step loop: labelling, window scan and the building of each level.
#include "core/engine/engine.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "core/base/block_copy.hpp"
#include "core/base/decimal.hpp"
#include "core/engine/label_table.hpp"
#include "core/engine/match_list_format.hpp"
#include "core/engine/recent_labels.hpp"
#include "core/engine/rule_classification.hpp"
#include "core/engine/step_labels.hpp"
#include "core/engine/string_index.hpp"
#include "core/engine/window_finder.hpp"
#include "core/tree/tree_builder.hpp"

namespace morvex {

namespace {

constexpr std::string_view kEmptyStepData = "0";

// The matches of a step: pattern rules by id, in the order found.
using Matches = std::vector<std::size_t>;

// The match-list entries of the pattern rules, each quoted once, the first
// time a step finds it.
class QuotedKeys {
 public:
  explicit QuotedKeys(const StringIndex& pattern_rules)
      : pattern_rules_(pattern_rules), quoted_(pattern_rules.size()) {}

  // The key of the pattern rule `pattern`, quoted.
  const std::string& of(std::size_t pattern) {
    std::optional<std::string>& quoted = quoted_[pattern];
    if (!quoted) {
      quoted.emplace();
      append_quoted(pattern_rules_.key(pattern), *quoted);
    }
    return *quoted;
  }

 private:
  const StringIndex& pattern_rules_;
  std::vector<std::optional<std::string>> quoted_;
};

Status<> print_match_list(const Matches& matches, QuotedKeys& quoted, DiagnosticOutput& out) {
  out.append("[");
  for (std::size_t m = 0; m < matches.size(); ++m) {
    if (m > 0) {
      out.append(", ");
    }
    out.append(quoted.of(matches[m]));
  }
  out.append("]");
  return out.end_line();
}

// Formats the bounds lines of one step, whose length part never changes,
// straight into the output, each piece a copy of a fixed size. The bounds of
// one position's windows are the few numbers from its lower bound on, and
// the next position's are the same numbers and one more: the digits of each
// number are made once, by counting up from the last, and kept while the
// windows still reach it.
class BoundsLine {
 public:
  static constexpr std::string_view kLower = "lower : ";
  static constexpr std::string_view kUpper = " ; upper : ";
  static constexpr std::string_view kLen = " ; len : ";
  // The most bytes a line takes.
  static constexpr std::size_t kMaxSize = kLower.size() + kMaxDecimalDigits + kUpper.size() +
                                          kMaxDecimalDigits + kLen.size() + kMaxDecimalDigits + 1;

  explicit BoundsLine(std::uint64_t n) {
    std::memcpy(suffix_, kLen.data(), kLen.size());
    char* end = std::to_chars(suffix_ + kLen.size(), suffix_ + sizeof suffix_, n).ptr;
    *end = '\n';
    suffix_size_ = static_cast<std::size_t>(end + 1 - suffix_);
  }

  // Writes "lower : {lower} ; upper : {upper} ; len : {n}\n" at `at`, a room
  // for kMaxSize bytes and its padding, and returns its end. `lower` is at
  // or after the `lower` of the line before, and below `upper`.
  char* format(char* at, std::uint64_t lower, std::uint64_t upper) {
    std::memcpy(at, kLower.data(), kLower.size());
    at += kLower.size();
    if (upper - lower < kKept && upper < ShortDecimal::kLimit) [[likely]] {
      keep_from(lower, upper);
      at = kept_[lower % kKept].store(at);
      std::memcpy(at, kUpper.data(), kUpper.size());
      at = kept_[upper % kKept].store(at + kUpper.size());
    } else {
      at = write_decimal(at, lower);
      std::memcpy(at, kUpper.data(), kUpper.size());
      at = write_decimal(at + kUpper.size(), upper);
    }
    // The whole suffix array is copied, its spare bytes into the room's
    // padding: a fixed size copies without a call.
    std::memcpy(at, suffix_, sizeof suffix_);
    return at + suffix_size_;
  }

 private:
  // Numbers kept: windows of up to kKept - 1 labels are written from them.
  static constexpr std::uint64_t kKept = 8;

  // Makes kept_ hold the digits of every number from `lower` to `upper`.
  void keep_from(std::uint64_t lower, std::uint64_t upper) {
    if (lower < first_ || lower > last_) [[unlikely]] {
      // A match moved the windows past every number kept.
      first_ = lower;
      last_ = lower;
      kept_[lower % kKept] = ShortDecimal(lower);
    }
    first_ = lower;
    while (last_ < upper) {
      ShortDecimal next = kept_[last_ % kKept];
      ++last_;
      if (!next.step(1)) {
        next = ShortDecimal(last_);
      }
      kept_[last_ % kKept] = next;
    }
  }

  // The digits of the numbers from first_ to last_, fewer than kKept, each
  // at its number modulo kKept.
  std::uint64_t first_ = 0;
  std::uint64_t last_ = 0;
  ShortDecimal kept_[kKept] = {ShortDecimal(0), ShortDecimal(0), ShortDecimal(0), ShortDecimal(0),
                               ShortDecimal(0), ShortDecimal(0), ShortDecimal(0), ShortDecimal(0)};
  // " ; len : {n}\n", then spare bytes.
  char suffix_[kPadding] = {};
  static_assert(kLen.size() + kMaxDecimalDigits + 1 <= kPadding);
  std::size_t suffix_size_ = 0;
};

// The labels of the leaves, each token labelled by its text.
std::vector<LabelId> label_leaves(const TextList& tokens, const StringIndex& label_rules) {
  std::vector<LabelId> labels(tokens.size());
  RecentLabels recent(label_rules, tokens.size());
  for (std::size_t p = 0; p < tokens.size(); ++p) {
    labels[p] = recent.label_of(tokens[p]);
  }
  return labels;
}

// Slides the windows of one step, the `step`-th, over `labels` and returns
// the pattern rules they matched, in the order found, telling `sink` of each
// and printing the window lines and the match-list line when it takes lines
// (see run_engine).
template <class Sink>
Result<Matches> scan_windows(StepLabels& labels, const StringIndex& pattern_rules,
                             const LabelTable& table, std::uint64_t max_pattern_length,
                             std::optional<WindowFinder>& finder, std::uint64_t step,
                             QuotedKeys& quoted, Sink& sink) {
  const std::uint64_t n = labels.count();
  std::uint64_t offset = 0;
  Matches matches;
  if constexpr (Sink::kLines) {
    DiagnosticOutput& out = sink.lines();
    BoundsLine bounds(n);
    DiagnosticOutput::Room room = out.open_room();
    for (std::uint64_t i = 0; i < n; ++i) {
      for (std::uint64_t span = max_pattern_length; span >= 2;) {
        const std::uint64_t lower = offset + i;
        const std::uint64_t upper = lower + span - 1;
        MORVEX_TRY(out.ensure_room(room, BoundsLine::kMaxSize));
        room.at = bounds.format(room.at, lower, upper);
        if (upper > n) {
          break;
        }
        const PaddedText window = labels.window(lower, upper);
        MORVEX_TRY(out.ensure_room(room, window.size() + 1));
        room.at = copy_blocks(room.at, window);
        *room.at++ = '\n';
        --span;
        // A window of one label matches as that label alone, known in advance.
        const std::optional<std::size_t> pattern = upper - lower == 1
                                                       ? table.pattern_alone(labels.label(lower))
                                                       : pattern_rules.find_padded_id(window);
        if (pattern) {
          matches.push_back(*pattern);
          sink.on_match(step, lower, upper - 1);
          offset += span;
        }
      }
    }
    MORVEX_TRY(out.close_room(room.at));
    MORVEX_TRY(print_match_list(matches, quoted, out));
  } else {
    finder->start_step();
    for (std::uint64_t i = 0; i < n; ++i) {
      // The windows that reach past the labels end the position.
      for (std::uint64_t span = max_pattern_length; span >= 2 && offset + i + span - 1 <= n;) {
        const std::uint64_t lower = offset + i;
        // Windows longer than any key's path from `lower` match nothing: they
        // are skipped, so a long key that the text never follows costs nothing.
        // A window of one label is always tried.
        span =
            std::min<std::uint64_t>(span, std::max<std::uint64_t>(finder->reach(labels, lower), 2));
        const std::uint64_t upper = lower + span - 1;
        --span;
        const std::optional<std::size_t> pattern = upper - lower == 1
                                                       ? table.pattern_alone(labels.label(lower))
                                                       : finder->find(labels, lower, upper);
        if (pattern) {
          matches.push_back(*pattern);
          sink.on_match(step, lower, upper - 1);
          offset += span;
        }
      }
    }
  }
  return matches;
}

// Adds the level built from a step's matches on top of `builder`: one node
// per match, at the match's position, carrying the match and the single
// child of the same position; with no match, the single childless node "0".
void add_next_level(const Matches& matches, const StringIndex& pattern_rules,
                    TreeBuilder& builder) {
  if (matches.empty()) {
    builder.start_level(1, kEmptyStepData.size(), 0);
    builder.add_node(kEmptyStepData, {});
    return;
  }
  std::size_t text_bytes = 0;
  for (std::size_t pattern : matches) {
    text_bytes += pattern_rules.key(pattern).size();
  }
  builder.start_level(matches.size(), text_bytes, matches.size());
  for (std::uint64_t m = 0; m < matches.size(); ++m) {
    builder.add_node(pattern_rules.key(matches[m]), std::span<const std::uint64_t>(&m, 1));
  }
}

// The steps of one call over its tokens, once its rules are indexed: the
// table and the finder are the call's own, updated as it goes.
template <class Sink>
Result<Tree> run_steps(TextList&& tokens, const StringIndex& label_rules,
                       const StringIndex& pattern_rules, std::uint64_t max_pattern_length,
                       LabelTable& table, std::optional<WindowFinder>& finder, Sink& sink) {
  QuotedKeys quoted(pattern_rules);
  std::vector<LabelId> labels = label_leaves(tokens, label_rules);
  if constexpr (requires { sink.on_leaf_labels(labels); }) {
    sink.on_leaf_labels(labels);
  }
  TreeBuilder builder(std::move(tokens));
  for (std::uint64_t step = 1;; ++step) {
    StepLabels step_labels(std::move(labels), table);
    MORVEX_ASSIGN_OR_RETURN(const Matches matches,
                            scan_windows(step_labels, pattern_rules, table, max_pattern_length,
                                         finder, step, quoted, sink));
    add_next_level(matches, pattern_rules, builder);
    if (matches.size() < 2) {
      break;
    }
    // The next step reads the labels of the level just built, whose texts
    // are the matched keys.
    labels = std::vector<LabelId>(matches.size());
    for (std::size_t m = 0; m < matches.size(); ++m) {
      labels[m] = table.label_of_pattern_key(matches[m], pattern_rules.key(matches[m]));
    }
  }
  return std::move(builder).finish();
}

}  // namespace

template <class Sink>
Result<Tree> run_engine(TextList&& tokens, RuleMap&& rules, Sink& sink) {
  RuleTables tables;
  if constexpr (Sink::kLines) {
    MORVEX_ASSIGN_OR_RETURN(tables, classify_rules(std::move(rules), sink.lines()));
  } else {
    tables = classify_rules(std::move(rules));
  }
  const StringIndex label_rules(tables.label_rules);
  const StringIndex pattern_rules(tables.pattern_rules);
  LabelTable table(label_rules, pattern_rules);
  // Where the lines are printed, every window's text is written anyway.
  std::optional<WindowFinder> finder;
  if constexpr (!Sink::kLines) {
    finder.emplace(table, label_rules.size() + 1, pattern_rules, tables.max_pattern_length - 1);
  }
  return run_steps(std::move(tokens), label_rules, pattern_rules, tables.max_pattern_length, table,
                   finder, sink);
}

template <class Sink>
Result<Tree> run_engine(TextList&& tokens, const PreparedRules& rules, Sink& sink) {
  static_assert(!Sink::kLines, "the label-rule lines are printed as the rules are sorted");
  LabelTable table = rules.table();
  std::optional<WindowFinder> finder = rules.finder();
  return run_steps(std::move(tokens), rules.label_rules(), rules.pattern_rules(),
                   rules.max_pattern_length(), table, finder, sink);
}

template Result<Tree> run_engine(TextList&&, RuleMap&&, LinesSink&);
template Result<Tree> run_engine(TextList&&, RuleMap&&, NoLines&);
template Result<Tree> run_engine(TextList&&, RuleMap&&, MatchRecords&);
template Result<Tree> run_engine(TextList&&, RuleMap&&, LinesAndMatchRecords&);
template Result<Tree> run_engine(TextList&&, const PreparedRules&, NoLines&);
template Result<Tree> run_engine(TextList&&, const PreparedRules&, MatchRecords&);

}  // namespace morvex
