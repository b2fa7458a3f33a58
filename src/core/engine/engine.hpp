// The rule engine: from a token list and its rules to a trace tree, one level per step.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/base/result.hpp"
#include "core/engine/rule_map.hpp"
#include "core/engine/step_labels.hpp"
#include "core/engine/string_index.hpp"
#include "core/output/diagnostic_output.hpp"
#include "core/tree/node.hpp"
#include "core/tree/tree.hpp"

namespace morvex {

// The labels of `level`, in order: for each node the value of the label rule
// whose key equals the node's text, or the empty string when none does.
StepLabels label_level(const Level& level, const StringIndex& label_rules);

// Slides the windows of one step over `labels` and returns the joined windows
// that are keys of `pattern_rules`, in the order found. For each position i,
// spans run down from `max_pattern_length` to 2; each prints the bounds line
// "lower : {lower} ; upper : {upper} ; len : {n}" with lower = offset + i and
// upper = lower + span - 1, and stops the position when upper > n; otherwise
// the labels [lower, upper) (span - 1 of them) are joined with "+" and printed
// as a line. A match moves the offset past the matched labels. Last comes the
// match-list line: the matches quoted (see append_quoted), separated by ", ",
// inside "[" and "]". Fails only when printing fails.
Result<std::vector<std::string>> scan_windows(const StepLabels& labels,
                                              const StringIndex& pattern_rules,
                                              std::uint64_t max_pattern_length,
                                              DiagnosticOutput& out);

// The level numbered `level_number` built from a step's matches: one node per
// match, at the match's position, carrying the match and the single child of
// the same position; with no match, the single childless node "0".
Level build_next_level(std::vector<std::string>&& matches, std::uint64_t level_number);

// Runs the engine: prints the label-rule lines, builds level 0 from `tokens`,
// then runs steps (label, scan, build) until a step finds fewer than two
// matches, and returns the tree of all the levels. Fails only when printing
// fails; the lines printed before the failure stay in `out`'s care.
Result<Tree> run_engine(std::vector<std::string>&& tokens, RuleMap&& rules, DiagnosticOutput& out);

}  // namespace morvex
