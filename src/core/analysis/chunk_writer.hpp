// The groups of one run of the engine in the formats linguists read: CoNLL chunking columns and
// JSON Lines.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/engine_sink.hpp"
#include "core/engine/label_table.hpp"
#include "core/engine/string_index.hpp"
#include "core/tree/tree.hpp"

namespace morvex {

// What one run of the engine made of a text, as the writers read it; every
// part is borrowed and must outlive the writer's call.
struct AnalysedText {
  // Level 0 holds the tokens; level s holds the pattern keys of the groups of
  // step s, one node per record of that step, in the order found.
  const Tree& tree;
  // The windows that matched, step by step and in text order within a step.
  const std::vector<MatchRecord>& matches;
  // A token's label is the value of the label rule whose key is the token.
  const StringIndex& label_rules;
  // A group's name is the value of the pattern rule whose key it matched.
  const StringIndex& pattern_rules;
  // Per token, its label as the engine found it (an id of `label_rules`), or
  // empty, and the labels are looked up again.
  std::span<const LabelId> leaf_labels = {};
};

// Appends `text`'s CoNLL lines to `out`: per token, the token, its label and
// its IOB2 tag from step 1's groups (B-NAME, I-NAME or O), one space apart,
// then one blank line; nothing for a text without tokens. A field that is
// empty (or a token without a label) is written "_", a field that is "_"
// itself "%5F", and every '%' and white-space character (those Python's
// str.isspace() accepts) as %XX, its UTF-8 bytes in upper-case hexadecimal.
void append_conll(const AnalysedText& text, std::string& out);

// Appends one JSON object per group to `out`, one per line, in the order of
// the records: source (null when none), step, first, last, key, name,
// token_first and token_last (the tokens the group stands for), and words
// (step 1's tokens joined by spaces, null for later steps). Written as
// Python's json.dumps(record, ensure_ascii=False) writes it, byte for byte.
void append_jsonl(const AnalysedText& text, std::optional<std::string_view> source,
                  std::string& out);

}  // namespace morvex
