// Fuzz target: random tokens and rules; the trace tree is consistent and the printed lines parse
// back.
#include <fuzzer/FuzzedDataProvider.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/engine/engine.hpp"
#include "core/engine/rule_map.hpp"
#include "core/output/diagnostic_output.hpp"
#include "core/xml/tree_export.hpp"
#include "utf8_encoding.hpp"

namespace {

using morvex::Level;
using morvex::RuleMap;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "engine property broken: %s\n", what.c_str());
  std::abort();
}

void expect(bool holds, const std::string& what) {
  if (!holds) {
    fail(what);
  }
}

// Token texts that rules are likely to name.
constexpr std::array<std::string_view, 8> kWords = {"le", "chat", "dort", "x", "", "a b", "é", "+"};
// Labels, among them texts that the match list escapes (quotes, backslashes,
// control and format characters, combining marks) and texts holding "+".
constexpr std::array<std::string_view, 12> kLabels = {
    "A",      "B",       "N", "", "A+B", "\"q\\", "\t", "\r", std::string_view("\0", 1),
    "\u200b", "e\u0301", "𝐀"};

std::string any_text(FuzzedDataProvider& input) { return input.ConsumeRandomLengthString(8); }

// Label rule keys and values are printed as they are, one rule per line, so
// they hold no line feed for the lines to split cleanly.
std::string one_line(std::string text) {
  std::replace(text.begin(), text.end(), '\n', '|');
  return text;
}

std::string make_word(FuzzedDataProvider& input) {
  return input.ConsumeBool() ? std::string(input.PickValueInArray(kWords)) : any_text(input);
}

std::string make_label(FuzzedDataProvider& input) {
  return input.ConsumeBool() ? std::string(input.PickValueInArray(kLabels))
                             : one_line(any_text(input));
}

std::string make_pattern(FuzzedDataProvider& input) {
  const int pieces = input.ConsumeIntegralInRange(2, 5);
  std::string key = make_label(input);
  for (int p = 1; p < pieces; ++p) {
    key += '+';
    key += make_label(input);
  }
  return key;
}

// An anonymous in-memory file that stands for standard output.
int memory_file(const char* name) {
  const int fd = memfd_create(name, 0);
  expect(fd >= 0, "memfd_create failed");
  return fd;
}

void empty(int fd) {
  expect(ftruncate(fd, 0) == 0 && lseek(fd, 0, SEEK_SET) == 0, "cannot empty an output file");
}

std::string read_all(int fd) {
  std::string text;
  char buffer[65536];
  off_t at = 0;
  for (;;) {
    const ssize_t got = pread(fd, buffer, sizeof buffer, at);
    expect(got >= 0, "cannot read the output back");
    if (got == 0) {
      return text;
    }
    text.append(buffer, static_cast<std::size_t>(got));
    at += got;
  }
}

std::vector<std::string> split_lines(const std::string& text) {
  expect(text.empty() || text.back() == '\n', "output does not end with a line feed");
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

bool read_number(std::string_view& text, std::uint64_t& value) {
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (result.ec != std::errc() || result.ptr == text.data()) {
    return false;
  }
  text.remove_prefix(static_cast<std::size_t>(result.ptr - text.data()));
  return true;
}

bool skip(std::string_view& text, std::string_view prefix) {
  if (!text.starts_with(prefix)) {
    return false;
  }
  text.remove_prefix(prefix.size());
  return true;
}

// Reads "lower : {lower} ; upper : {upper} ; len : {n}".
bool parse_bounds(std::string_view line, std::uint64_t& lower, std::uint64_t& upper,
                  std::uint64_t& n) {
  return skip(line, "lower : ") && read_number(line, lower) && skip(line, " ; upper : ") &&
         read_number(line, upper) && skip(line, " ; len : ") && read_number(line, n) &&
         line.empty();
}

// Reads one escape after its backslash and appends what it stands for.
bool unescape(std::string_view& line, std::string& out) {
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
    case 'u': {
      std::uint32_t value = 0;
      if (!skip(line, "{")) {
        return false;
      }
      const auto result = std::from_chars(line.data(), line.data() + line.size(), value, 16);
      if (result.ec != std::errc() || value > 0x10FFFF) {
        return false;
      }
      line.remove_prefix(static_cast<std::size_t>(result.ptr - line.data()));
      morvex::fuzz::append_utf8(value, out);
      return skip(line, "}");
    }
    default:
      return false;
  }
}

// Reads the match-list line back into its matches.
std::vector<std::string> parse_match_list(std::string_view line) {
  expect(skip(line, "["), "match-list line does not start with '['");
  std::vector<std::string> matches;
  if (skip(line, "]")) {
    expect(line.empty(), "text after the match list");
    return matches;
  }
  for (;;) {
    expect(skip(line, "\""), "match does not start with a double quote");
    std::string match;
    while (!skip(line, "\"")) {
      expect(!line.empty(), "unterminated match");
      const char c = line.front();
      line.remove_prefix(1);
      if (c == '\\') {
        expect(unescape(line, match), "bad escape in the match list");
      } else {
        expect(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F,
               "control character written unescaped");
        match.push_back(c);
      }
    }
    matches.push_back(std::move(match));
    if (skip(line, "]")) {
      expect(line.empty(), "text after the match list");
      return matches;
    }
    expect(skip(line, ", "), "matches not separated by \", \"");
  }
}

void check_tree(const std::vector<Level>& levels, const std::vector<std::string>& tokens) {
  expect(levels.size() >= 2, "fewer than two levels");
  expect(levels.back().size() == 1, "the top level does not hold one node");
  for (std::size_t k = 0; k < levels.size(); ++k) {
    const Level& level = levels[k];
    if (k > 0 && k + 1 < levels.size()) {
      expect(level.size() >= 2, "a middle level holds fewer than two nodes");
    }
    for (std::size_t i = 0; i < level.size(); ++i) {
      const morvex::Node& node = level[i];
      expect(node.level == k && node.index == i, "a node's coordinates are not its place");
      if (k == 0) {
        expect(node.children.empty(), "a leaf has children");
        expect(node.data == tokens[i], "a leaf does not carry its token");
      } else if (node.children.empty()) {
        expect(level.size() == 1 && node.data == "0", "a childless upper node is not \"0\"");
      } else {
        expect(node.children.size() == 1 && node.children[0] == i,
               "a match node's child is not its own position");
        expect(i < levels[k - 1].size(), "a child outside the level below");
      }
    }
  }
  expect(levels[0].size() == tokens.size(), "level 0 does not hold one node per token");
}

// The steps' lines, after the label-rule lines, read back: per scanned level
// of n labels, for each position i, windows of span - 1 labels for span from
// the longest pattern down to 2, each announced by its bounds line (lower =
// offset + i, upper = lower + span - 1) and written when upper <= n, a match
// moving the offset past its labels; then the match list, which must name the
// windows that are pattern keys and the nodes of the level the step built.
std::size_t check_steps(const std::vector<Level>& levels, const RuleMap& label_rules,
                        const RuleMap& pattern_rules, std::uint64_t max_pattern_length,
                        const std::vector<std::string>& lines, std::size_t line) {
  const auto next_line = [&]() -> const std::string& {
    expect(line < lines.size(), "output ends inside a step");
    return lines[line++];
  };
  for (std::size_t step = 1; step < levels.size(); ++step) {
    std::vector<std::string_view> labels;
    for (const morvex::Node& node : levels[step - 1]) {
      const auto rule = label_rules.find(std::string_view(node.data));
      labels.push_back(rule == label_rules.end() ? std::string_view() : rule->second);
    }
    const std::uint64_t n = labels.size();
    std::vector<std::string> found;
    std::uint64_t offset = 0;
    for (std::uint64_t i = 0; i < n; ++i) {
      for (std::uint64_t span = max_pattern_length; span >= 2;) {
        std::uint64_t lower = 0;
        std::uint64_t upper = 0;
        std::uint64_t len = 0;
        expect(parse_bounds(next_line(), lower, upper, len), "a bounds line does not parse");
        expect(lower == offset + i && upper == lower + span - 1 && len == n,
               "a bounds line names another window");
        if (upper > n) {
          break;
        }
        std::string window;
        for (std::uint64_t k = lower; k < upper; ++k) {
          window += k > lower ? "+" : "";
          window += labels[k];
        }
        expect(next_line() == window, "a window line is not the labels it spans");
        --span;
        if (pattern_rules.contains(window)) {
          found.push_back(window);
          offset += span;
        }
      }
    }
    const std::vector<std::string> matches = parse_match_list(next_line());
    expect(matches == found, "the match list is not the windows that are pattern keys");
    const Level& built = levels[step];
    if (matches.empty()) {
      expect(built.size() == 1 && built[0].data == "0" && built[0].children.empty(),
             "a step without matches did not build the node \"0\"");
    } else {
      expect(built.size() == matches.size(), "a level does not hold one node per match");
      for (std::size_t m = 0; m < matches.size(); ++m) {
        expect(built[m].data == matches[m], "a node does not carry its match");
      }
    }
    expect(matches.size() >= 2 || step + 1 == levels.size(),
           "the engine went on after a step with fewer than two matches");
  }
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  std::vector<std::string> tokens(input.ConsumeIntegralInRange(0, 64));
  for (std::string& token : tokens) {
    token = make_word(input);
  }
  RuleMap rules;
  const int rule_count = input.ConsumeIntegralInRange(0, 16);
  for (int r = 0; r < rule_count; ++r) {
    switch (input.ConsumeIntegralInRange(0, 2)) {
      case 0:
        rules.insert_or_assign(one_line(make_word(input)), make_label(input));
        break;
      case 1:
        rules.insert_or_assign(make_pattern(input), any_text(input));
        break;
      default:
        // Keys made only of separators match windows of empty labels.
        rules.insert_or_assign(std::string(input.ConsumeIntegralInRange(1, 4), '+'), "P");
        break;
    }
  }
  RuleMap label_rules;
  RuleMap pattern_rules;
  std::unordered_map<std::string, int> label_lines;
  for (const auto& [key, value] : rules) {
    if (key.find('+') == std::string::npos) {
      label_rules.emplace(key, value);
      ++label_lines[key + " : " + value];
    } else {
      pattern_rules.emplace(key, value);
    }
  }

  // One file each per process, emptied before each run.
  static const int engine_fd = memory_file("engine-lines");
  static const int export_fd = memory_file("export-lines");
  empty(engine_fd);
  empty(export_fd);
  std::vector<morvex::Level> levels;
  {
    morvex::DiagnosticOutput out(engine_fd);
    auto tree = morvex::run_engine(std::vector<std::string>(tokens), RuleMap(rules), out);
    expect(tree.ok(), "the engine failed on a writable output");
    expect(out.finish().ok(), "the lines could not be written");
    levels = tree.value().levels();
    // The export walks every engine tree without an index error.
    morvex::DiagnosticOutput export_lines(export_fd);
    expect(morvex::export_tree_xml(tree.value(), export_lines).ok(), "the export failed");
    expect(export_lines.finish().ok(), "the export lines could not be written");
  }
  const std::vector<std::string> lines = split_lines(read_all(engine_fd));

  check_tree(levels, tokens);
  std::size_t line = 0;
  for (; line < label_rules.size(); ++line) {
    expect(line < lines.size(), "missing label-rule lines");
    expect(label_lines[lines[line]]-- > 0, "a label-rule line that names no label rule");
  }
  expect(!read_all(export_fd).empty(), "the export printed no line");
  std::uint64_t max_pattern_length = 1;
  for (const auto& [key, value] : pattern_rules) {
    max_pattern_length = std::max<std::uint64_t>(
        max_pattern_length,
        1 + static_cast<std::uint64_t>(std::count(key.begin(), key.end(), '+')));
  }
  line = check_steps(levels, label_rules, pattern_rules, max_pattern_length, lines, line);
  expect(line == lines.size(), "lines after the last match list");
  return 0;
}
