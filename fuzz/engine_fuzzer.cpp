// Fuzz target: random tokens and rules; the trace tree is consistent and the printed lines read
// back to the same steps.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/engine.hpp"
#include "core/engine/rule_map.hpp"
#include "core/output/diagnostic_output.hpp"
#include "core/xml/tree_export.hpp"
#include "support/captured_fd.hpp"
#include "support/engine_trace.hpp"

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
  // One capture each per process, emptied before each run.
  static morvex::test_support::CapturedFd engine_lines;
  static morvex::test_support::CapturedFd export_lines;
  engine_lines.clear();
  export_lines.clear();
  std::vector<morvex::Level> levels;
  {
    morvex::DiagnosticOutput out(engine_lines.fd());
    auto tree = morvex::run_engine(std::vector<std::string>(tokens), RuleMap(rules), out);
    expect(tree.ok(), "the engine failed on a writable output");
    expect(out.finish().ok(), "the lines could not be written");
    levels = tree.value().levels();
    // The export walks every engine tree without an index error.
    morvex::DiagnosticOutput export_out(export_lines.fd());
    expect(morvex::export_tree_xml(tree.value(), export_out).ok(), "the export failed");
    expect(export_out.finish().ok(), "the export lines could not be written");
  }
  expect(!export_lines.contents().empty(), "the export printed no line");
  const std::string printed = engine_lines.contents();
  expect(printed.empty() || printed.back() == '\n', "output does not end with a line feed");
  const std::string problem = morvex::test_support::check_engine_run(
      tokens, rules, levels, morvex::test_support::split_lines(printed));
  expect(problem.empty(), problem);
  return 0;
}
