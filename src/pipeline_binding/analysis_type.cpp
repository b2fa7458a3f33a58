// The TextAnalysis class: its tokens, labels and groups as Python objects, its chunks as bytes.
#include "pipeline_binding/analysis_type.hpp"

#include <string>
#include <string_view>
#include <utility>

#include "binding/calls/call_gate.hpp"
#include "binding/conversions/results.hpp"
#include "binding/conversions/token_list.hpp"
#include "binding/types/instances.hpp"
#include "core/analysis/chunk_writer.hpp"
#include "core/engine/recent_labels.hpp"
#include "pipeline_binding/docstrings.hpp"

namespace morvex::binding {

namespace {

// Process-wide: created once, under the interpreter lock, never released.
PyObject* g_analysis_type = nullptr;

// Instances are made by run only, never by Python code, and the class cannot
// be subclassed: every receiver is one.
const AnalysisRecord& record(PyObject* self) { return record_of<AnalysisRecord>(self); }

AnalysedText analysed_text(const AnalysisRecord& analysis) {
  return AnalysedText{analysis.tree, analysis.matches, analysis.rules->label_rules(),
                      analysis.rules->pattern_rules(), analysis.leaf_labels};
}

// One str per rule value that the call needs, made on first use: the labels
// of a novel are a few dozen values repeated half a million times.
class ValueStrs {
 public:
  // One slot per rule of the index, all empty at first. The vector is never resized afterwards, so
  // a reference taken into it stays valid.
  explicit ValueStrs(const StringIndex& rules) : strs_(rules.size()), rules_(rules) {}

  // The value of the rule `id`, borrowed.
  Outcome<PyObject*> get(std::size_t id) {
    // The slot is filled in place, so the first request for a rule value makes its str and every
    // later request for it returns that same object.
    OwnedRef& str = strs_[id];
    if (!str) {
      MORVEX_ASSIGN_OR_RETURN(str, text_to_python(rules_.value(id).view()));
    }
    return str.get();
  }

 private:
  std::vector<OwnedRef> strs_;
  const StringIndex& rules_;
};

// PyBytes_FromStringAndSize copies the text, so the local string can go away once this returns. On
// failure the Python error already set is taken over.
Outcome<OwnedRef> bytes_of(const std::string& text) {
  OwnedRef bytes =
      OwnedRef::steal(PyBytes_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
  if (!bytes) {
    return Failure::fetch();
  }
  return bytes;
}

// Level 0 of the tree holds the tokens.
PyObject* TextAnalysis_tokens(PyObject* self, PyObject*) {
  return call_gate([&]() { return leaves_to_python(record(self).tree); });
}

PyObject* TextAnalysis_labels(PyObject* self, PyObject*) {
  return call_gate([&]() -> Outcome<OwnedRef> {
    const AnalysisRecord& analysis = record(self);
    const Tree& tree = analysis.tree;
    const StringIndex& label_rules = analysis.rules->label_rules();
    // The engine's labels are used only when there is one per token. Otherwise each token's label
    // is looked up again by its text in the label rules.
    const bool labelled = analysis.leaf_labels.size() == tree.level_size(0);
    ValueStrs labels(label_rules);
    // The list has one item per token. Tokens with no label get None, and tokens with the same
    // label get the one str that ValueStrs keeps for it.
    return list_to_python(tree.level_size(0), [&](std::size_t k) -> Outcome<OwnedRef> {
      std::optional<std::size_t> id;
      if (labelled) {
        // Label ids are one above the index positions of the rules, so label L reads rule L - 1;
        // kEmptyLabel marks a token with no label.
        if (analysis.leaf_labels[k] != kEmptyLabel) {
          id = analysis.leaf_labels[k] - 1;
        }
      } else {
        id = label_rules.find_id(tree.text(0, k).view());
      }
      if (!id) {
        return OwnedRef::borrow(Py_None);
      }
      MORVEX_ASSIGN_OR_RETURN(PyObject * label, labels.get(*id));
      return OwnedRef::borrow(label);
    });
  });
}

// A new instance of `group_class`, a subclass of tuple, holding `items`,
// made as tuple's own constructor makes one: no Python code runs per group.
Outcome<OwnedRef> new_group(PyTypeObject* group_class, allocfunc alloc, OwnedRef (&items)[5]) {
  // The group is allocated through the class's own allocation slot with five items, as a tuple of
  // size 5 would be. The class's constructor and __init__ are not called.
  OwnedRef group = OwnedRef::steal(alloc(group_class, 5));
  if (!group) {
    return Failure::fetch();
  }
  // Each release hands one reference to the tuple, so after the loop `items` owns nothing.
  for (Py_ssize_t k = 0; k < 5; ++k) {
    // PyTuple_SetItem takes over the reference.
    PyTuple_SetItem(group.get(), k, items[k].release());
  }
  return group;
}

// `group_class` arrives as the single positional argument (METH_O). It is checked before any group
// is made.
PyObject* TextAnalysis_groups(PyObject* self, PyObject* group_class) {
  return call_gate([&]() -> Outcome<OwnedRef> {
    if (!PyType_Check(group_class) ||
        !PyType_IsSubtype(reinterpret_cast<PyTypeObject*>(group_class), &PyTuple_Type)) {
      return Failure::raise_new(PyExc_TypeError, "groups() expects a subclass of tuple");
    }
    const auto type = reinterpret_cast<PyTypeObject*>(group_class);
    // A class that defines no allocation slot of its own falls back to the generic allocator.
    auto alloc = reinterpret_cast<allocfunc>(PyType_GetSlot(type, Py_tp_alloc));
    if (alloc == nullptr) {
      alloc = PyType_GenericAlloc;
    }
    const AnalysisRecord& analysis = record(self);
    const StringIndex& pattern_rules = analysis.rules->pattern_rules();
    // Each group's key is a pattern rule's, found again by its id.
    RecentLabels ids(pattern_rules, analysis.matches.size());
    ValueStrs names(pattern_rules);
    // Keys, like names, are made into str once per pattern rule and then shared by every group of
    // that rule.
    std::vector<OwnedRef> keys(pattern_rules.size());
    std::uint64_t step = 0;
    std::size_t node = 0;
    // The matches are listed step by step, and within a step in text order. The node counter below
    // relies on that order.
    return list_to_python(analysis.matches.size(), [&](std::size_t m) -> Outcome<OwnedRef> {
      const MatchRecord& match = analysis.matches[m];
      // A group's node is its rank among the matches of its step. For example, steps 1, 1, 2, 2, 2
      // give nodes 0, 1, 0, 1, 2. Its key is read at that node of the tree level numbered by the
      // step.
      node = match.step == step ? node + 1 : 0;
      step = match.step;
      const LabelId id = ids.label_of(analysis.tree.text(step, node));
      // A key found in no pattern rule ends the whole call as a fatal error rather than yielding a
      // partial list.
      if (id == kEmptyLabel) {
        return Failure::from_core(Error::fatal("a group's key is not a pattern rule"));
      }
      OwnedRef& key = keys[id - 1];
      if (!key) {
        MORVEX_ASSIGN_OR_RETURN(key, text_to_python(pattern_rules.key(id - 1)));
      }
      MORVEX_ASSIGN_OR_RETURN(PyObject * name, names.get(id - 1));
      // Items 0 to 2 are new ints. Items 3 and 4 are the shared key and name strs, so new_group
      // can move all five into the tuple.
      OwnedRef items[5] = {};
      MORVEX_ASSIGN_OR_RETURN(items[0], index_to_python(match.step));
      MORVEX_ASSIGN_OR_RETURN(items[1], index_to_python(match.first));
      MORVEX_ASSIGN_OR_RETURN(items[2], index_to_python(match.last));
      items[3] = OwnedRef::borrow(key.get());
      items[4] = OwnedRef::borrow(name);
      return new_group(type, alloc, items);
    });
  });
}

// The CoNLL text is built in full natively, then copied into one bytes object.
PyObject* TextAnalysis_conll(PyObject* self, PyObject*) {
  return call_gate([&]() -> Outcome<OwnedRef> {
    std::string text;
    append_conll(analysed_text(record(self)), text);
    return bytes_of(text);
  });
}

PyObject* TextAnalysis_jsonl(PyObject* self, PyObject* source) {
  return call_gate([&]() -> Outcome<OwnedRef> {
    std::optional<std::string_view> name;
    if (source != Py_None) {
      if (!PyUnicode_Check(source)) {
        return Failure::raise_new(PyExc_TypeError, "jsonl() expects a str or None");
      }
      Py_ssize_t size = 0;
      // The UTF-8 buffer belongs to the str `source`, which lives for the whole call. A str that
      // has no UTF-8 form yields null, and its error is raised.
      const char* bytes = PyUnicode_AsUTF8AndSize(source, &size);
      if (bytes == nullptr) {
        return Failure::fetch();
      }
      name = std::string_view(bytes, static_cast<std::size_t>(size));
    }
    std::string text;
    append_jsonl(analysed_text(record(self)), name, text);
    return bytes_of(text);
  });
}

// METH_NOARGS methods get a null second argument; METH_O methods get their one positional argument
// there. The all-null entry ends the table.
PyMethodDef kMethods[] = {
    {"tokens", TextAnalysis_tokens, METH_NOARGS, docstrings::kAnalysisTokens},
    {"labels", TextAnalysis_labels, METH_NOARGS, docstrings::kAnalysisLabels},
    {"groups", TextAnalysis_groups, METH_O, docstrings::kAnalysisGroups},
    {"conll", TextAnalysis_conll, METH_NOARGS, docstrings::kAnalysisConll},
    {"jsonl", TextAnalysis_jsonl, METH_O, docstrings::kAnalysisJsonl},
    {nullptr, nullptr, 0, nullptr},
};

// Instances are destroyed through deallocate_instance, which is given the record type. The zero
// entry ends the slot list.
PyType_Slot kSlots[] = {
    {Py_tp_doc, const_cast<char*>(docstrings::kAnalysis)},
    {Py_tp_dealloc, reinterpret_cast<void*>(deallocate_instance<AnalysisRecord>)},
    {Py_tp_methods, kMethods},
    {0, nullptr},
};

// The instance size covers the record held inline. DISALLOW_INSTANTIATION keeps Python code from
// calling the class, and without the base-type flag it cannot be subclassed, which is what
// `record` relies on.
PyType_Spec kSpec = {
    "morvex_tools._pipeline.TextAnalysis",
    static_cast<int>(sizeof(Instance<AnalysisRecord>)),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION,
    kSlots,
};

}  // namespace

// The class is created on the first call only. Releasing the reference keeps it alive for the rest
// of the process, and later calls return the same borrowed object.
Outcome<PyObject*> analysis_type() {
  if (g_analysis_type == nullptr) {
    MORVEX_ASSIGN_OR_RETURN(OwnedRef created, create_class(&kSpec));
    g_analysis_type = created.release();
  }
  return g_analysis_type;
}

// The record is moved into the new instance, so its tree and matches are not copied.
Outcome<OwnedRef> wrap_analysis(AnalysisRecord analysis) {
  MORVEX_ASSIGN_OR_RETURN(PyObject * type, analysis_type());
  return make_instance(reinterpret_cast<PyTypeObject*>(type), std::move(analysis));
}

}  // namespace morvex::binding
