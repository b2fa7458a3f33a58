// The engine's printed lines read back and checked, with its tree, against the step loop.
#pragma once

#include <string>
#include <vector>

#include "core/engine/rule_map.hpp"
#include "core/tree/node.hpp"

namespace morvex::test_support {

// Checks what one engine call on `tokens` and `rules` printed (`lines`, its
// output cut at every line feed) and built (`levels`), step by step, the way
// the engine is specified rather than the way it is written:
//   - the tree: at least two levels and one node on top; every node where
//     its level and index say; level 0 the tokens, childless; every upper
//     node either a match with the single child of its own position, or the
//     lone childless node "0"; a middle level between two nodes and half the
//     level below (a match spans at least one label and skips the next);
//   - the label-rule lines first, "key : value" once per label rule, in any
//     order (so `rules` must hold no line feed in a label rule);
//   - per step over n labels, for each position i, for each span from the
//     longest pattern key's piece count down to 2: the bounds line
//     "lower : {lower} ; upper : {upper} ; len : {n}" with lower = offset + i
//     and upper = lower + span - 1, ending the position when upper > n, else
//     the window line (the labels [lower, upper) joined with "+"), a window
//     that is a pattern key being a match that moves the offset past its
//     labels;
//   - then the match-list line, read back escape by escape: it must name the
//     matches, be quoted as append_quoted quotes them, and hold no control
//     character raw; the next level holds the matches (or "0" without any),
//     and the engine goes on exactly while a step finds two matches or more;
//   - nothing after the last match list.
// Returns the first disagreement, described, or the empty string.
std::string check_engine_run(const std::vector<std::string>& tokens, const RuleMap& rules,
                             const std::vector<Level>& levels,
                             const std::vector<std::string>& lines);

}  // namespace morvex::test_support
