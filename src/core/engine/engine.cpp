// The engine's step loop: labelling, window scan and the building of each level.
#include "core/engine/engine.hpp"

#include <charconv>
#include <cstring>

#include "core/engine/match_list_format.hpp"
#include "core/engine/recent_labels.hpp"
#include "core/engine/rule_classification.hpp"
#include "core/output/block_copy.hpp"
#include "core/output/decimal.hpp"

namespace morvex {

namespace {

constexpr std::string_view kEmptyStepData = "0";

Status<> print_match_list(const std::vector<std::string>& matches, DiagnosticOutput& out) {
  out.append("[");
  // One reused scratch string keeps the escaping free of per-match allocations.
  std::string quoted;
  for (std::size_t m = 0; m < matches.size(); ++m) {
    if (m > 0) {
      out.append(", ");
    }
    quoted.clear();
    append_quoted(matches[m], quoted);
    out.append(quoted);
  }
  out.append("]");
  return out.end_line();
}

// Formats the bounds lines of one step, whose length part never changes,
// straight into the output, each piece a copy of a fixed size.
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
  // for kMaxSize bytes and its padding, and returns its end. Successive lines
  // repeat a bound or move it by a little (the lower bound by one from
  // position to position, the upper bound by one from span to span and by a
  // few from position to position), so most lines convert no number at all.
  char* format(char* at, std::uint64_t lower, std::uint64_t upper) {
    std::memcpy(at, kLower.data(), kLower.size());
    at = lower_.write(at + kLower.size(), lower);
    std::memcpy(at, kUpper.data(), kUpper.size());
    at = upper_.write(at + kUpper.size(), upper);
    // The whole suffix array is copied, its spare bytes into the room's
    // padding: a fixed size copies without a call.
    std::memcpy(at, suffix_, sizeof suffix_);
    return at + suffix_size_;
  }

 private:
  SteppedDecimal lower_;
  SteppedDecimal upper_;
  // " ; len : {n}\n", then spare bytes.
  char suffix_[kPadding] = {};
  static_assert(kLen.size() + kMaxDecimalDigits + 1 <= kPadding);
  std::size_t suffix_size_ = 0;
};

// The label a node whose text is `text` gets: empty when no rule names it.
PaddedText label_of(std::string_view text, const StringIndex& label_rules) {
  return label_rules.find(text).value_or(PaddedText());
}

// Level 0 built from `tokens`, and the labels of its nodes in `labels`: each
// token is labelled while it is at hand, before it moves into its node, so
// that the first step need not read the whole level again. Each node is
// filled as soon as it is made, while it is still in cache, rather than all
// made empty in one pass and filled in another.
Level leaf_level(std::vector<std::string>&& tokens, const StringIndex& label_rules,
                 StepLabels& labels) {
  Level level;
  level.reserve(tokens.size());
  RecentLabels recent(label_rules, tokens.size());
  for (std::size_t p = 0; p < tokens.size(); ++p) {
    labels.add(recent.label_of(tokens[p]));
    Node& node = level.emplace_back();
    node.data = std::move(tokens[p]);
    node.index = p;
  }
  labels.finish();
  return level;
}

}  // namespace

StepLabels label_level(const Level& level, const StringIndex& label_rules) {
  StepLabels labels(level.size());
  for (const Node& node : level) {
    labels.add(label_of(node.data, label_rules));
  }
  labels.finish();
  return labels;
}

Result<std::vector<std::string>> scan_windows(const StepLabels& labels,
                                              const StringIndex& pattern_rules,
                                              std::uint64_t max_pattern_length,
                                              DiagnosticOutput& out) {
  const std::uint64_t n = labels.count();
  BoundsLine bounds(n);
  std::uint64_t offset = 0;
  std::vector<std::string> matches;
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
      // Every pattern key holds the separator: a one-label window without it
      // cannot match and skips the lookup.
      const bool may_match =
          upper - lower > 1 || (labels.holds_separator() &&
                                window.view().find(kPatternSeparator) != std::string_view::npos);
      if (may_match && pattern_rules.find_padded(window).has_value()) {
        matches.emplace_back(window);
        offset += span;
      }
    }
  }
  MORVEX_TRY(out.close_room(room.at));
  MORVEX_TRY(print_match_list(matches, out));
  return matches;
}

Level build_next_level(std::vector<std::string>&& matches, std::uint64_t level_number) {
  if (matches.empty()) {
    Level level(1);
    level[0].data = kEmptyStepData;
    level[0].level = level_number;
    return level;
  }
  Level level(matches.size());
  for (std::size_t m = 0; m < matches.size(); ++m) {
    level[m].children.push_back(m);
    level[m].data = std::move(matches[m]);
    level[m].index = m;
    level[m].level = level_number;
  }
  return level;
}

Result<Tree> run_engine(std::vector<std::string>&& tokens, RuleMap&& rules, DiagnosticOutput& out) {
  MORVEX_ASSIGN_OR_RETURN(const RuleTables tables, classify_rules(std::move(rules), out));
  const StringIndex label_rules(tables.label_rules);
  const StringIndex pattern_rules(tables.pattern_rules);
  std::vector<Level> levels;
  StepLabels labels(tokens.size());
  levels.push_back(leaf_level(std::move(tokens), label_rules, labels));
  // Each step reads the labels of the last level, which later steps find in
  // place; the labels only live during the step.
  for (std::uint64_t level_number = 1;; ++level_number) {
    MORVEX_ASSIGN_OR_RETURN(std::vector<std::string> matches,
                            scan_windows(labels, pattern_rules, tables.max_pattern_length, out));
    const bool go_on = matches.size() >= 2;
    levels.push_back(build_next_level(std::move(matches), level_number));
    if (!go_on) {
      break;
    }
    labels = label_level(levels.back(), label_rules);
  }
  return Tree(std::move(levels));
}

}  // namespace morvex
