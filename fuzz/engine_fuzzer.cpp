// Fuzz target: random tokens and rules; the trace tree is consistent, the printed lines read
// back to the same steps, and the tree's export is the literal procedure's.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/engine/engine.hpp"
#include "core/engine/rule_map.hpp"
#include "core/output/diagnostic_output.hpp"
#include "core/xml/tree_export.hpp"
#include "support/captured_fd.hpp"
#include "support/engine_trace.hpp"
#include "support/literal_xml_writer.hpp"
#include "support/padded_copy.hpp"

namespace {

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
  std::optional<morvex::Tree> tree;
  std::string xml;
  {
    morvex::DiagnosticOutput out(engine_lines.fd());
    auto built =
        morvex::run_engine(morvex::test_support::text_list_of(tokens), RuleMap(rules), out);
    expect(built.ok(), "the engine failed on a writable output");
    expect(out.finish().ok(), "the lines could not be written");
    tree.emplace(std::move(built).value());
    // The export walks every engine tree without an index error.
    morvex::DiagnosticOutput export_out(export_lines.fd());
    auto exported = morvex::export_tree_xml(*tree, export_out);
    expect(exported.ok(), "the export failed");
    expect(export_out.finish().ok(), "the export lines could not be written");
    xml = std::string(exported.value().view());
  }
  const std::string printed = engine_lines.contents();
  expect(printed.empty() || printed.back() == '\n', "output does not end with a line feed");
  const std::string problem = morvex::test_support::check_engine_run(
      tokens, rules, *tree, morvex::test_support::split_lines(printed));
  expect(problem.empty(), problem);
  std::vector<std::string> visits;
  const morvex::test_support::LiteralElement root =
      morvex::test_support::literal_export_elements(*tree, visits);
  expect(xml == morvex::test_support::literal_write_xml(root, "\n", "\t"),
         "the export is not the literal procedure's text");
  expect(morvex::test_support::split_lines(export_lines.contents()) == visits,
         "the export's lines are not one per visited node");
  return 0;
}
