// The engine and the export in one run, their diagnostic lines and their XML sent where the caller
// says.
#pragma once

#include <optional>
#include <vector>

#include "core/base/result.hpp"
#include "core/base/text_list.hpp"
#include "core/engine/engine_sink.hpp"
#include "core/engine/prepared_rules.hpp"
#include "core/engine/rule_map.hpp"
#include "core/output/blocking_hook.hpp"
#include "core/tree/tree.hpp"
#include "core/xml/xml_output.hpp"

namespace morvex {

// What one run does with its diagnostic lines, its matches and its XML.
struct PipelineRequest {
  enum class Xml {
    // No export: neither its text nor its per-node lines.
    kNone,
    // The text kept in memory, returned.
    kKept,
    // The text written to `xml_fd` as the export goes, in batches, so that
    // its memory does not grow with the text.
    kToDescriptor,
  };

  // The descriptor the lines are written to, or -1 for none: then no line
  // is formatted at all.
  int trace_fd = -1;
  // Whether the windows that matched are kept as records.
  bool matches = false;
  // Whether the tokens' labels are kept too, with the matches, as ids of the
  // prepared rules' label index; only runs with prepared rules keep them.
  bool leaf_labels = false;
  Xml xml = Xml::kKept;
  int xml_fd = -1;
  // Told around the XML's write and each write of the lines that may wait
  // for a reader, and asked whether to go on when a signal cuts one short;
  // none when null. A stop fails the run with an error of kind
  // ErrorKind::kInterrupted, and what was written so far stays written.
  BlockingHook* hook = nullptr;
};

// Why a run failed: the engine's or the export's error, and when a write to a
// descriptor failed (the lines or the XML), its errno.
struct PipelineError {
  Error error;
  // The errno of the failed write, or 0.
  int write_errno = 0;
  // Whether that write was the XML's (to `xml_fd`) rather than a line's.
  bool in_xml = false;
};

struct PipelineResult {
  Tree tree;
  // The XML text, for Xml::kKept.
  std::optional<XmlText> xml;
  // The windows that matched, when asked for, in the order found.
  std::vector<MatchRecord> matches;
  // Per token, its label's id in the prepared rules' label index, when asked
  // for; empty otherwise.
  std::vector<LabelId> leaf_labels;
};

// Runs the engine on `tokens` and `rules`, then exports its tree unless told
// not to. The lines written to `request.trace_fd` are those the engine and
// then the export print to a DiagnosticOutput, byte for byte, batched the
// same way; the lines written before a failure stay written. The XML bytes
// are those the export keeps; written to their own descriptor, they go as the
// export makes them, while the export's lines go to theirs, so the two
// descriptors' writes interleave in time but each receives its bytes in
// order; the XML bytes written before a failure stay written too. When
// `xml_fd` is `trace_fd`, it receives the XML whole, after every line. Fails
// with the errno of a failed write, or the engine's or the export's error.
Result<PipelineResult, PipelineError> run_pipeline(TextList&& tokens, RuleMap&& rules,
                                                   const PipelineRequest& request);

// The same with rules prepared once for many runs, for a request without
// lines (`request.trace_fd` is ignored: the label-rule lines are printed as
// the rules are sorted).
Result<PipelineResult, PipelineError> run_pipeline(TextList&& tokens, const PreparedRules& rules,
                                                   const PipelineRequest& request);

}  // namespace morvex
