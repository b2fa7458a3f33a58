// Fuzz target: a text as bytes and random rules through the pipeline; the text check agrees with
// a plain decoder, and every sink, and rules prepared once, give the engine's tree, XML, lines
// and matches.
#include <fuzzer/FuzzedDataProvider.h>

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

#include "core/analysis/chunk_writer.hpp"
#include "core/engine/engine.hpp"
#include "core/engine/rule_map.hpp"
#include "core/output/diagnostic_output.hpp"
#include "core/pipeline/pipeline.hpp"
#include "core/pipeline/text_check.hpp"
#include "core/text/tokenizer.hpp"
#include "core/xml/tree_export.hpp"
#include "support/captured_fd.hpp"

namespace {

using morvex::RuleMap;

// Writes the broken property to stderr and aborts, so libFuzzer keeps the input as a crash.
[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "pipeline property broken: %s\n", what.c_str());
  std::abort();
}

void expect(bool holds, const std::string& what) {
  if (!holds) {
    fail(what);
  }
}

// The first byte offset at which `bytes` stop being well-formed UTF-8, read
// one code point at a time by its definition, or nothing.
std::optional<std::size_t> first_bad_utf8(std::string_view bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[at]);
    std::size_t length = 1;
    char32_t code = lead;
    // Lead bytes 0xF8 to 0xFF begin no sequence; 0xC0 and 0xC1 pass here but are caught below as
    // overlong, since C0 80 decodes to 0, under kSmallest[2] = 0x80.
    if (lead >= 0xF8) {
      return at;
    }
    if (lead >= 0xF0) {
      length = 4;
      code = lead & 0x07;
    } else if (lead >= 0xE0) {
      length = 3;
      code = lead & 0x0F;
    } else if (lead >= 0xC0) {
      length = 2;
      code = lead & 0x1F;
    } else if (lead >= 0x80) {
      return at;
    }
    // A sequence cut short by the end of the text is reported at its lead byte.
    if (at + length > bytes.size()) {
      return at;
    }
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(bytes[at + k]);
      // The offset is always the lead byte's, even when a later byte is the bad one: for
      // "a\xE2\x28\xA1" the 0x28 fails here and 1 is returned.
      if ((next & 0xC0) != 0x80) {
        return at;
      }
      code = code << 6 | (next & 0x3F);
    }
    // Indexed by length, so ASCII (length 1) is checked against 0 and always passes; the test
    // rejects overlong forms, values past U+10FFFF (F4 90 80 80 gives 0x110000) and the
    // surrogates.
    constexpr std::array<char32_t, 5> kSmallest = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      return at;
    }
    at += length;
  }
  return std::nullopt;
}

// Fixed labels include an empty one, one holding the '+' separator, a quote with a backslash, and
// a tab.
constexpr std::array<std::string_view, 6> kLabels = {"DET", "N", "", "A+B", "\"q\\", "\t"};

// The random labels, up to 4 bytes, may hold line feeds or ill-formed UTF-8.
std::string make_label(FuzzedDataProvider& input) {
  return input.ConsumeBool() ? std::string(input.PickValueInArray(kLabels))
                             : input.ConsumeRandomLengthString(4);
}

// The run's CoNLL columns hold one line of three non-empty fields per token
// and end with a blank line, the same with the labels the engine found and
// with the labels looked up again; its JSON Lines one object per match, on a
// line of its own, whatever the tokens, labels and names hold.
void check_chunks(const morvex::PipelineResult& result, const morvex::PreparedRules& rules) {
  // First built with the engine's own leaf labels; clearing them below makes append_conll look the
  // labels up from the rules, and the two texts must be equal byte for byte.
  morvex::AnalysedText text{result.tree, result.matches, rules.label_rules(), rules.pattern_rules(),
                            result.leaf_labels};
  std::string conll;
  morvex::append_conll(text, conll);
  text.leaf_labels = {};
  std::string looked_up;
  morvex::append_conll(text, looked_up);
  expect(conll == looked_up, "the engine's labels and those looked up again differ");
  // Level 0 holds the tokens, so its size is the number of token lines expected.
  const std::size_t tokens = result.tree.level_size(0);
  std::size_t lines = 0;
  // Each pass reads one line, which must end in a line feed; the line after the last token's must
  // be empty and end the text.
  for (std::size_t at = 0; at < conll.size(); ++lines) {
    const std::size_t end = conll.find('\n', at);
    expect(end != std::string::npos, "a CoNLL line without its end");
    const std::string_view line(conll.data() + at, end - at);
    if (lines == tokens) {
      expect(line.empty() && end + 1 == conll.size(), "the CoNLL columns end otherwise");
    } else {
      // Exactly two spaces, neither at the start nor adjacent, with something after the second: "a
      // B C" gives first 1 and second 3. When first is npos, first + 1 wraps to 0 and no space is
      // found either, so the check fails.
      const std::size_t first = line.find(' ');
      const std::size_t second = line.find(' ', first + 1);
      expect(first != std::string_view::npos && first > 0 && second != std::string_view::npos &&
                 second > first + 1 && second + 1 < line.size() &&
                 line.find(' ', second + 1) == std::string_view::npos,
             "a CoNLL line that is not three fields");
    }
    at = end + 1;
  }
  // A text with no tokens gives no lines at all, not even the blank one.
  expect(lines == (tokens == 0 ? 0 : tokens + 1), "not one CoNLL line per token");
  std::string jsonl;
  // The source name holds a line feed, so an object stays on one line only if the name is escaped.
  morvex::append_jsonl(text, "source\n", jsonl);
  std::size_t objects = 0;
  for (std::size_t at = 0; at < jsonl.size(); ++objects) {
    const std::size_t end = jsonl.find('\n', at);
    // The 12-byte prefix cannot match across a line feed, so once it matches, end - 1 lies inside
    // this line.
    expect(end != std::string::npos && jsonl.compare(at, 12, "{\"source\": \"") == 0 &&
               jsonl[end - 1] == '}',
           "a JSON line that is not one object");
    at = end + 1;
  }
  expect(objects == result.matches.size(), "not one JSON line per match");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  // insert_or_assign lets a later rule with the same key replace the earlier one's value.
  RuleMap rules;
  const int rule_count = input.ConsumeIntegralInRange(0, 12);
  for (int r = 0; r < rule_count; ++r) {
    if (input.ConsumeBool()) {
      std::string key = make_label(input);
      // Pattern keys join two to five labels with '+'.
      for (int p = input.ConsumeIntegralInRange(1, 4); p > 0; --p) {
        key += '+' + make_label(input);
      }
      rules.insert_or_assign(std::move(key), make_label(input));
    } else {
      rules.insert_or_assign(input.ConsumeRandomLengthString(6), make_label(input));
    }
  }
  // Every byte left after the rules becomes the text.
  const std::string text = input.ConsumeRemainingBytesAsString();

  const std::optional<morvex::TextFault> fault = morvex::find_text_fault(text);
  const std::optional<std::size_t> bad_utf8 = first_bad_utf8(text);
  // Bad UTF-8 must be reported as a UTF-8 fault, not kNotInXml, at exactly the decoder's offset;
  // the run ends there.
  if (bad_utf8) {
    expect(fault && fault->kind != morvex::TextFault::Kind::kNotInXml && fault->offset == *bad_utf8,
           "bad UTF-8 at byte offset " + std::to_string(*bad_utf8) + " is reported as " +
               (fault ? fault->message() : "no fault"));
    return 0;
  }
  // Well-formed UTF-8 may only be refused for holding what XML does not allow.
  if (fault) {
    expect(fault->kind == morvex::TextFault::Kind::kNotInXml, "well-formed UTF-8 refused");
    return 0;
  }

  // Tokenized again for each run, which takes its tokens over.
  const std::string_view body = morvex::without_byte_order_mark(text);
  // Static, so each capture is made once per process and emptied before its runs.
  static morvex::test_support::CapturedFd engine_lines;
  static morvex::test_support::CapturedFd pipeline_lines;
  engine_lines.clear();
  std::string xml;
  {
    // The engine's lines and the export's go to one output, so `printed` holds both: what each
    // traced pipeline run must print.
    morvex::DiagnosticOutput out(engine_lines.fd());
    auto tree = morvex::run_engine(morvex::tokenize(body), RuleMap(rules), out);
    expect(tree.ok(), "the engine failed on a writable output");
    auto exported = morvex::export_tree_xml(tree.value(), out);
    expect(exported.ok(), "the export failed");
    // The XML is copied while `exported` still lives.
    xml = std::string(exported.value().view());
  }
  const std::string printed = engine_lines.contents();

  // Set by the first run that asks for matches; each later one must give the same list.
  std::optional<std::vector<morvex::MatchRecord>> matches;
  // All four combinations of lines and matches; a trace_fd of -1 asks for no lines, so the capture
  // must stay empty.
  for (const bool with_lines : {false, true}) {
    for (const bool with_matches : {false, true}) {
      pipeline_lines.clear();
      morvex::PipelineRequest request;
      request.trace_fd = with_lines ? pipeline_lines.fd() : -1;
      request.matches = with_matches;
      auto result = morvex::run_pipeline(morvex::tokenize(body), RuleMap(rules), request);
      expect(result.ok(), "the pipeline failed on a writable output");
      // Every run, with or without lines or matches, must give the export's XML.
      expect(result.value().xml && result.value().xml->view() == xml,
             "the pipeline's XML is not the export's");
      expect(pipeline_lines.contents() == (with_lines ? printed : ""),
             "the pipeline's lines are not the engine's and the export's");
      if (with_matches) {
        if (matches) {
          expect(result.value().matches == *matches, "the matches depend on the lines");
        }
        matches = result.value().matches;
        for (const morvex::MatchRecord& match : *matches) {
          // A match of step s lies within level s - 1, the level that step scanned: a step 1 match
          // lies among the tokens.
          expect(match.step >= 1 && match.step < result.value().tree.level_count() &&
                     match.first <= match.last &&
                     match.last < result.value().tree.level_size(match.step - 1),
                 "a match lies outside the level its step scanned");
        }
      }
    }
  }
  // Rules prepared once give, run after run, what the runs that sort them give.
  const morvex::PreparedRules prepared{RuleMap(rules)};
  // Runs alternate so that a run with matches follows one without, on the same prepared rules.
  for (const bool with_matches : {false, true, false, true}) {
    morvex::PipelineRequest request;
    request.matches = with_matches;
    // Leaf labels are asked for with the matches, since check_chunks compares them with the labels
    // looked up again.
    request.leaf_labels = with_matches;
    auto result = morvex::run_pipeline(morvex::tokenize(body), prepared, request);
    expect(result.ok(), "the pipeline failed with prepared rules");
    expect(result.value().xml && result.value().xml->view() == xml,
           "the XML from prepared rules is not the export's");
    // The first loop always set `matches`, and it is read only when matches were asked for.
    expect(!with_matches || result.value().matches == *matches,
           "the matches from prepared rules differ");
    if (with_matches) {
      check_chunks(result.value(), prepared);
    }
  }
  return 0;
}
