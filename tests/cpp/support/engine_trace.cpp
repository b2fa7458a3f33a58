// The engine's printed lines read back and checked, with its tree, against the step loop.
#include "support/engine_trace.hpp"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <unordered_map>

#include "core/engine/match_list_format.hpp"
#include "support/utf8_encoding.hpp"

namespace morvex::test_support {
namespace {

// Consumes `prefix` only when `text` starts with it and otherwise leaves `text` as it was, so
// callers can try one alternative after another.
bool skip(std::string_view& text, std::string_view prefix) {
  if (!text.starts_with(prefix)) {
    return false;
  }
  text.remove_prefix(prefix.size());
  return true;
}

// Reads one escape after its backslash and appends what it stands for.
bool unescape(std::string_view& line, std::string& out) {
  // A backslash at the very end of the line has no escape after it.
  if (line.empty()) {
    return false;
  }
  const char kind = line.front();
  line.remove_prefix(1);
  switch (kind) {
    case '0':
      out.push_back('\0');
      return true;
    case 't':
      out.push_back('\t');
      return true;
    case 'n':
      out.push_back('\n');
      return true;
    case 'r':
      out.push_back('\r');
      return true;
    case '"':
    case '\\':
      out.push_back(kind);
      return true;
    // Exactly two hex digits are required. from_chars is limited to the first two characters, and
    // its end must fall after both. So "\x41" appends one byte, while "\x4" or "\x4g" fails.
    case 'x': {
      unsigned value = 0;
      const auto result = std::from_chars(
          line.data(), line.data() + std::min<std::size_t>(2, line.size()), value, 16);
      if (result.ec != std::errc() || result.ptr != line.data() + 2) {
        return false;
      }
      out.push_back(static_cast<char>(value));
      line.remove_prefix(2);
      return true;
    }
    // Any number of hex digits between braces, up to 0x10FFFF, is appended as UTF-8 through
    // append_utf8, and the closing brace must follow.
    case 'u': {
      std::uint32_t value = 0;
      if (!skip(line, "{")) {
        return false;
      }
      // from_chars stops at the first character that is not a hex digit, which must be the closing
      // brace.
      const auto result = std::from_chars(line.data(), line.data() + line.size(), value, 16);
      if (result.ec != std::errc() || value > 0x10FFFF) {
        return false;
      }
      line.remove_prefix(static_cast<std::size_t>(result.ptr - line.data()));
      append_utf8(value, out);
      return skip(line, "}");
    }
    default:
      return false;
  }
}

// Reads the match-list line back into `matches`; returns what is wrong with
// it, or the empty string.
std::string parse_match_list(std::string_view line, std::vector<std::string>& matches) {
  // The accepted form is "[", then either "]" alone or double-quoted matches separated by ", ",
  // then "]" with nothing after it.
  if (!skip(line, "[")) {
    return "match-list line does not start with '['";
  }
  if (skip(line, "]")) {
    return line.empty() ? "" : "text after the match list";
  }
  for (;;) {
    if (!skip(line, "\"")) {
      return "match does not start with a double quote";
    }
    std::string match;
    // An escaped double quote is consumed inside unescape, so only an unescaped one ends the
    // match.
    while (!skip(line, "\"")) {
      if (line.empty()) {
        return "unterminated match";
      }
      const char c = line.front();
      line.remove_prefix(1);
      if (c == '\\') {
        if (!unescape(line, match)) {
          return "bad escape in the match list";
        }
      } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
        return "control character written unescaped";
      } else {
        match.push_back(c);
      }
    }
    matches.push_back(std::move(match));
    if (skip(line, "]")) {
      return line.empty() ? "" : "text after the match list";
    }
    if (!skip(line, ", ")) {
      return "matches not separated by \", \"";
    }
  }
}

// Checks the tree's shape on its own: at least two levels, one node on top, and one leaf per token
// carrying that token. Each node's level and index must equal its place.
std::string check_tree(const std::vector<std::string>& tokens, const std::vector<Level>& levels) {
  if (levels.size() < 2) {
    return "fewer than two levels";
  }
  if (levels.back().size() != 1) {
    return "the top level does not hold one node";
  }
  if (levels[0].size() != tokens.size()) {
    return "level 0 does not hold one node per token";
  }
  for (std::size_t k = 0; k < levels.size(); ++k) {
    const Level& level = levels[k];
    // A middle level, neither the first nor the last, holds at least two nodes and at most half of
    // the level below, rounded up. For example, above five nodes it may hold at most three.
    if (k > 0 && k + 1 < levels.size() &&
        (level.size() < 2 || level.size() > (levels[k - 1].size() + 1) / 2)) {
      return "middle level " + std::to_string(k) + " holds " + std::to_string(level.size()) +
             " nodes above " + std::to_string(levels[k - 1].size());
    }
    for (std::size_t i = 0; i < level.size(); ++i) {
      const Node& node = level[i];
      const std::string where = "node " + std::to_string(i) + " of level " + std::to_string(k);
      if (node.level != k || node.index != i) {
        return where + ": its coordinates are not its place";
      }
      if (k == 0) {
        if (!node.children.empty()) {
          return where + ": a leaf has children";
        }
        if (node.data != tokens[i]) {
          return where + ": a leaf does not carry its token";
        }
      } else if (node.children.empty()) {
        if (level.size() != 1 || node.data != "0") {
          return where + ": a childless upper node is not the lone \"0\"";
        }
      } else if (node.children != std::vector<std::uint64_t>{i} || i >= levels[k - 1].size()) {
        return where + ": a match's child is not the node of its own position below";
      }
    }
  }
  return "";
}

// Joins labels[lower, upper) with kPatternSeparator between neighbours. lower 0 and upper 2 give
// the first two labels joined, and lower == upper gives "".
std::string join(const std::vector<std::string_view>& labels, std::uint64_t lower,
                 std::uint64_t upper) {
  std::string joined;
  for (std::uint64_t k = lower; k < upper; ++k) {
    if (k > lower) {
      joined += kPatternSeparator;
    }
    joined += labels[k];
  }
  return joined;
}

// Rebuilds the match list in the expected form: each match quoted by append_quoted, joined by ",
// ", inside brackets. This allows a byte-for-byte comparison with the printed line.
std::string quoted_list(const std::vector<std::string>& matches) {
  std::string line = "[";
  for (std::size_t m = 0; m < matches.size(); ++m) {
    if (m > 0) {
      line += ", ";
    }
    append_quoted(matches[m], line);
  }
  return line + "]";
}

}  // namespace

// Replays the engine's step loop from the rules and the tree, walking one cursor through `lines`
// and checking every printed line in turn. It returns the first mismatch found, or "" when all
// agree.
std::string check_engine_run(const std::vector<std::string>& tokens, const RuleMap& rules,
                             const std::vector<Level>& levels,
                             const std::vector<std::string>& lines) {
  if (std::string problem = check_tree(tokens, levels); !problem.empty()) {
    return problem;
  }
  RuleMap label_rules;
  RuleMap pattern_rules;
  // Keys of one piece are label rules, and all others are pattern rules. max_pattern_length starts
  // at 1, so with no pattern rules the span loop below never runs and each position prints
  // nothing.
  std::uint64_t max_pattern_length = 1;
  // Each label rule's line "key : value" is counted, because those lines may come in any order and
  // are matched as a multiset.
  std::unordered_map<std::string, int> label_lines;
  for (const auto& [key, value] : rules) {
    const std::uint64_t pieces = piece_count(key);
    if (pieces == 1) {
      label_rules.emplace(key, value);
      ++label_lines[key + " : " + value];
    } else {
      pattern_rules.emplace(key, value);
      max_pattern_length = std::max(max_pattern_length, pieces);
    }
  }

  std::size_t line = 0;
  for (; line < label_rules.size(); ++line) {
    if (line >= lines.size()) {
      return "missing label-rule lines";
    }
    // A line that is not a label rule's line finds a count of 0. So does one repeated more often
    // than its rule appears, and either fails.
    if (label_lines[lines[line]]-- <= 0) {
      return "line " + std::to_string(line) + " is no label rule's line: " + lines[line];
    }
  }

  for (std::size_t step = 1; step < levels.size(); ++step) {
    const std::string at_step = "step " + std::to_string(step) + ": ";
    std::vector<std::string_view> labels;
    for (const Node& node : levels[step - 1]) {
      // A node's text is looked up as a label key, and a node with no label rule gets the empty
      // label.
      const auto rule = label_rules.find(std::string_view(node.data));
      labels.push_back(rule == label_rules.end() ? std::string_view() : rule->second);
    }
    const std::uint64_t n = labels.size();
    std::vector<std::string> found;
    // offset shifts later windows past labels already matched. With labels {DET, N, V},
    // max_pattern_length 3 and the pattern "DET+N", i=0 checks DET+N, a match that sets offset to
    // 2, and then V. At i=1, lower 3 gives upper 5, which exceeds 3, so only its bounds line is
    // printed.
    std::uint64_t offset = 0;
    for (std::uint64_t i = 0; i < n; ++i) {
      for (std::uint64_t span = max_pattern_length; span >= 2;) {
        const std::uint64_t lower = offset + i;
        const std::uint64_t upper = lower + span - 1;
        const std::string bounds = "lower : " + std::to_string(lower) +
                                   " ; upper : " + std::to_string(upper) +
                                   " ; len : " + std::to_string(n);
        if (line >= lines.size()) {
          return at_step + "the output ends before the bounds line " + bounds;
        }
        if (lines[line] != bounds) {
          return at_step + "line " + std::to_string(line) + " is " + lines[line] +
                 ", not the bounds line " + bounds;
        }
        ++line;
        // A window that would run past the last label gets only its bounds line. The remaining
        // spans for this i are skipped, but the outer loop still goes on to the next i.
        if (upper > n) {
          break;
        }
        const std::string window = join(labels, lower, upper);
        if (line >= lines.size() || lines[line] != window) {
          return at_step + "line " + std::to_string(line) + " is not the window " + window;
        }
        ++line;
        // The window covers span-1 labels, so decrementing span first means a match grows offset
        // by exactly the labels the window covered.
        --span;
        if (pattern_rules.contains(window)) {
          found.push_back(window);
          offset += span;
        }
      }
    }
    if (line >= lines.size()) {
      return at_step + "the output ends before the match list";
    }
    std::vector<std::string> matches;
    if (std::string problem = parse_match_list(lines[line], matches); !problem.empty()) {
      return at_step + problem + ": " + lines[line];
    }
    // Parsed matches are compared before the raw line, so a list that has the right matches but is
    // quoted differently gets its own message.
    if (matches != found) {
      return at_step + "the match list is not the windows that are pattern keys: " + lines[line];
    }
    if (lines[line] != quoted_list(found)) {
      return at_step + "the match list is not quoted as append_quoted quotes: " + lines[line];
    }
    ++line;
    const Level& built = levels[step];
    // A step with no matches must build a level of just the childless "0" node.
    if (found.empty()) {
      if (built.size() != 1 || built[0].data != "0" || !built[0].children.empty()) {
        return at_step + "a step without matches did not build the lone node \"0\"";
      }
    } else {
      if (built.size() != found.size()) {
        return at_step + "the level does not hold one node per match";
      }
      for (std::size_t m = 0; m < found.size(); ++m) {
        if (built[m].data != found[m]) {
          return at_step + "node " + std::to_string(m) + " does not carry its match";
        }
      }
    }
    // Another step follows exactly when this one found at least two matches. Zero or one match
    // must end the run at this level.
    if ((found.size() >= 2) != (step + 1 < levels.size())) {
      return at_step + "the engine did not go on exactly while a step found two matches";
    }
  }
  // Every printed line must be accounted for by the replay, so any leftover line fails.
  if (line != lines.size()) {
    return "lines after the last match list, from line " + std::to_string(line);
  }
  return "";
}

}  // namespace morvex::test_support
