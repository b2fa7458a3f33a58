// The engine's step loop: labelling, window scan and the building of each level.
#include "core/engine.hpp"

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

Level leaf_level(std::vector<std::string>&& tokens) {
  Level level(tokens.size());
  for (std::size_t p = 0; p < tokens.size(); ++p) {
    level[p].data = std::move(tokens[p]);
    level[p].index = p;
  }
  return level;
}

}  // namespace

std::vector<std::string_view> label_level(const Level& level, const RuleMap& label_rules) {
  std::vector<std::string_view> labels;
  labels.reserve(level.size());
  for (const Node& node : level) {
    const auto rule = label_rules.find(std::string_view(node.data));
    labels.push_back(rule == label_rules.end() ? std::string_view()
                                               : std::string_view(rule->second));
  }
  return labels;
}

Result<std::vector<std::string>> scan_windows(std::span<const std::string_view> labels,
                                              const RuleMap& pattern_rules,
                                              std::uint64_t max_pattern_length,
                                              DiagnosticOutput& out) {
  const std::uint64_t n = labels.size();
  std::uint64_t offset = 0;
  std::vector<std::string> matches;
  // Every window is joined into this one buffer; it only grows to the longest.
  std::string window;
  for (std::uint64_t i = 0; i < n; ++i) {
    for (std::uint64_t span = max_pattern_length; span >= 2;) {
      const std::uint64_t lower = offset + i;
      const std::uint64_t upper = lower + span - 1;
      out.append("lower : ").append(lower).append(" ; upper : ").append(upper).append(" ; len : ");
      MORVEX_TRY(out.append(n).end_line());
      if (upper > n) {
        break;
      }
      window.clear();
      for (std::uint64_t k = lower; k < upper; ++k) {
        if (k > lower) {
          window.push_back(kPatternSeparator);
        }
        window.append(labels[k]);
      }
      MORVEX_TRY(out.append(window).end_line());
      --span;
      if (pattern_rules.contains(std::string_view(window))) {
        matches.push_back(window);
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
  std::vector<Level> levels;
  levels.push_back(leaf_level(std::move(tokens)));
  // Each step reads the last level in place; the labels only live during the
  // step, before the next level is appended.
  for (std::uint64_t level_number = 1;; ++level_number) {
    const std::vector<std::string_view> labels = label_level(levels.back(), tables.label_rules);
    MORVEX_ASSIGN_OR_RETURN(
        std::vector<std::string> matches,
        scan_windows(labels, tables.pattern_rules, tables.max_pattern_length, out));
    const bool go_on = matches.size() >= 2;
    levels.push_back(build_next_level(std::move(matches), level_number));
    if (!go_on) {
      break;
    }
  }
  return Tree(std::move(levels));
}

}  // namespace morvex
