// The rule engine: from a token list and its rules to a trace tree, one level per step.
#pragma once

#include <utility>

#include "core/base/result.hpp"
#include "core/base/text_list.hpp"
#include "core/engine/engine_sink.hpp"
#include "core/engine/prepared_rules.hpp"
#include "core/engine/rule_map.hpp"
#include "core/output/diagnostic_output.hpp"
#include "core/tree/tree.hpp"

namespace morvex {

// Runs the engine on `tokens`, which become level 0 of the tree as they
// stand. First the rules are sorted, their label-rule lines printed
// ("key : value"). Then each step labels the last level (a node's label is
// the value of the label rule whose key is its text, or empty) and slides
// its windows over the labels: for each position i, spans run down from the
// longest pattern key's piece count to 2; each prints the bounds line
// "lower : {lower} ; upper : {upper} ; len : {n}" with lower = offset + i and
// upper = lower + span - 1, and ends the position when upper > n; otherwise
// the labels [lower, upper) (span - 1 of them) are joined with "+" and
// printed as a line, and a window that is a pattern key is a match, which
// moves the offset past its labels. Last comes the step's match-list line:
// the matches quoted (see append_quoted), separated by ", ", inside "[" and
// "]". The matches become the next level, match m with the single child m;
// a step without any builds the single childless node "0". The engine stops
// after the first step that finds fewer than two matches and returns the
// tree of all the levels. Fails only when printing fails; the lines printed
// before the failure stay in `out`'s care.
//
// The lines go where `sink` says (see engine_sink.hpp): a sink without lines
// formats none, and every sink hears of each window that matched.
template <class Sink>
Result<Tree> run_engine(TextList&& tokens, RuleMap&& rules, Sink& sink);

extern template Result<Tree> run_engine(TextList&&, RuleMap&&, LinesSink&);
extern template Result<Tree> run_engine(TextList&&, RuleMap&&, NoLines&);
extern template Result<Tree> run_engine(TextList&&, RuleMap&&, MatchRecords&);
extern template Result<Tree> run_engine(TextList&&, RuleMap&&, LinesAndMatchRecords&);

// The same with rules prepared once for many calls, for sinks without lines.
template <class Sink>
Result<Tree> run_engine(TextList&& tokens, const PreparedRules& rules, Sink& sink);

extern template Result<Tree> run_engine(TextList&&, const PreparedRules&, NoLines&);
extern template Result<Tree> run_engine(TextList&&, const PreparedRules&, MatchRecords&);

// The lines to `out`.
inline Result<Tree> run_engine(TextList&& tokens, RuleMap&& rules, DiagnosticOutput& out) {
  LinesSink sink(out);
  return run_engine<LinesSink>(std::move(tokens), std::move(rules), sink);
}

}  // namespace morvex
