// The engine's step loop: labelling, window scan and the building of each level.
#include "core/engine.hpp"

#include <charconv>
#include <cstring>

#include "core/match_list_format.hpp"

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

// The labels of one step joined once, each followed by the separator: every
// window is then a slice of this text, so no window is joined or copied on its
// own.
class JoinedLabels {
 public:
  explicit JoinedLabels(std::span<const std::string_view> labels) {
    std::size_t total = labels.size();
    for (const std::string_view label : labels) {
      total += label.size();
    }
    text_.reserve(total);
    starts_.reserve(labels.size() + 1);
    for (const std::string_view label : labels) {
      starts_.push_back(text_.size());
      text_.append(label);
      text_.push_back(kPatternSeparator);
    }
    starts_.push_back(text_.size());
  }

  // The labels [lower, upper) joined with the separator; lower < upper <= n.
  std::string_view window(std::uint64_t lower, std::uint64_t upper) const {
    return std::string_view(text_).substr(starts_[lower], starts_[upper] - 1 - starts_[lower]);
  }

 private:
  std::string text_;
  std::vector<std::size_t> starts_;
};

// Formats the bounds lines of one step, whose length part never changes, in a
// fixed buffer so that each line reaches the output in one copy.
class BoundsLine {
 public:
  explicit BoundsLine(std::uint64_t n) {
    constexpr std::string_view kLen = " ; len : ";
    std::memcpy(suffix_, kLen.data(), kLen.size());
    suffix_size_ = static_cast<std::size_t>(
        std::to_chars(suffix_ + kLen.size(), suffix_ + sizeof suffix_, n).ptr - suffix_);
  }

  // "lower : {lower} ; upper : {upper} ; len : {n}", valid until the next call.
  std::string_view format(std::uint64_t lower, std::uint64_t upper) {
    // Each number gets at most its 20 digits, which keeps room for the suffix.
    char* end = text_;
    std::memcpy(end, "lower : ", 8);
    end = std::to_chars(end + 8, end + 8 + 20, lower).ptr;
    std::memcpy(end, " ; upper : ", 11);
    end = std::to_chars(end + 11, end + 11 + 20, upper).ptr;
    // The whole suffix array is copied: a fixed size copies without a call.
    std::memcpy(end, suffix_, sizeof suffix_);
    return std::string_view(text_, static_cast<std::size_t>(end - text_) + suffix_size_);
  }

 private:
  char suffix_[32] = {};
  std::size_t suffix_size_ = 0;
  // 8 + 20 digits + 11 + 20 digits + the suffix array.
  char text_[8 + 20 + 11 + 20 + 32];
};

Level leaf_level(std::vector<std::string>&& tokens) {
  Level level(tokens.size());
  for (std::size_t p = 0; p < tokens.size(); ++p) {
    level[p].data = std::move(tokens[p]);
    level[p].index = p;
  }
  return level;
}

}  // namespace

std::vector<std::string_view> label_level(const Level& level, const StringIndex& label_rules) {
  std::vector<std::string_view> labels;
  labels.reserve(level.size());
  for (const Node& node : level) {
    const std::string* label = label_rules.find(node.data);
    labels.push_back(label == nullptr ? std::string_view() : std::string_view(*label));
  }
  return labels;
}

Result<std::vector<std::string>> scan_windows(std::span<const std::string_view> labels,
                                              const StringIndex& pattern_rules,
                                              std::uint64_t max_pattern_length,
                                              DiagnosticOutput& out) {
  const std::uint64_t n = labels.size();
  const JoinedLabels joined(labels);
  BoundsLine bounds(n);
  std::uint64_t offset = 0;
  std::vector<std::string> matches;
  for (std::uint64_t i = 0; i < n; ++i) {
    for (std::uint64_t span = max_pattern_length; span >= 2;) {
      const std::uint64_t lower = offset + i;
      const std::uint64_t upper = lower + span - 1;
      MORVEX_TRY(out.append(bounds.format(lower, upper)).end_line());
      if (upper > n) {
        break;
      }
      const std::string_view window = joined.window(lower, upper);
      MORVEX_TRY(out.append(window).end_line());
      --span;
      // Every pattern key holds the separator: a one-label window without it
      // cannot match and skips the lookup.
      const bool may_match = upper - lower > 1 || window.find(kPatternSeparator) != window.npos;
      if (may_match && pattern_rules.contains(window)) {
        matches.emplace_back(window);
        offset += span;
      }
    }
  }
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
  levels.push_back(leaf_level(std::move(tokens)));
  // Each step reads the last level in place; the labels only live during the
  // step, before the next level is appended.
  for (std::uint64_t level_number = 1;; ++level_number) {
    const std::vector<std::string_view> labels = label_level(levels.back(), label_rules);
    MORVEX_ASSIGN_OR_RETURN(std::vector<std::string> matches,
                            scan_windows(labels, pattern_rules, tables.max_pattern_length, out));
    const bool go_on = matches.size() >= 2;
    levels.push_back(build_next_level(std::move(matches), level_number));
    if (!go_on) {
      break;
    }
  }
  return Tree(std::move(levels));
}

}  // namespace morvex
