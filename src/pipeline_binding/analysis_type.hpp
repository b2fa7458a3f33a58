// The TextAnalysis class: one run's tokens, matches and rules kept native, made into Python
// objects or formatted only when asked.
#pragma once

#include <Python.h>

#include <memory>
#include <vector>

#include "binding/base/owned_ref.hpp"
#include "binding/errors/failure.hpp"
#include "core/engine/engine_sink.hpp"
#include "core/engine/prepared_rules.hpp"
#include "core/tree/tree.hpp"

namespace morvex::binding {

// What a TextAnalysis holds: the run's tree (its tokens at level 0, each
// step's pattern keys above), the windows that matched, the rules that give
// the labels and the names, and the tokens' labels as the engine found them
// (ids of the rules' label index), or none, and they are looked up again.
struct AnalysisRecord {
  Tree tree;
  std::vector<MatchRecord> matches;
  std::shared_ptr<const PreparedRules> rules;
  std::vector<LabelId> leaf_labels;
};

// Creates the TextAnalysis class (once per process) and returns it, borrowed.
Outcome<PyObject*> analysis_type();

// A new TextAnalysis holding `record`.
Outcome<OwnedRef> wrap_analysis(AnalysisRecord record);

}  // namespace morvex::binding
