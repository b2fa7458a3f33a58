// The Result class that run returns, a named tuple of the interpreter's own kind.
#include "pipeline_binding/run_result.hpp"

#include <string_view>
#include <unordered_map>

#include "pipeline_binding/docstrings.hpp"

namespace morvex::binding {

namespace {

// Process-wide: created once, under the interpreter lock, never released.
PyObject* g_result_type = nullptr;

// The order of these entries fixes the indexes that make_result fills: xml 0, matches 1, tokens 2,
// token_count 3, levels 4, analysis 5; the null pair ends the table.
PyStructSequence_Field kResultFields[] = {
    {"xml", "the export as UTF-8 bytes, or None"},
    {"matches", "the windows that matched, as (step, first, last, key), or None"},
    {"tokens", "the tokens as a list of str, or None"},
    {"token_count", "the number of tokens"},
    {"levels", "the number of levels of the tree"},
    {"analysis", "the run as a TextAnalysis, or None"},
    {nullptr, nullptr},
};

// The dotted name gives the class its module and its name; the count of five leaves index 5 out of
// len() and unpacking.
PyStructSequence_Desc kResultDescription = {
    "morvex_tools._pipeline.Result",
    docstrings::kResult,
    kResultFields,
    // The analysis is read by name only: the tuple keeps its five items.
    5,
};

// `object`, or None for null, as a new reference.
PyObject* or_none(OwnedRef object) {
  // Each of the six slots must hold a reference, so a missing part becomes its own reference to
  // None rather than a null slot.
  if (!object) {
    return OwnedRef::borrow(Py_None).release();
  }
  return object.release();
}

}  // namespace

Outcome<PyObject*> result_type() {
  // The check and the store happen under the interpreter lock, so only one class is made; a failed
  // creation leaves the global null and the next call tries again.
  if (g_result_type == nullptr) {
    PyObject* created = reinterpret_cast<PyObject*>(PyStructSequence_NewType(&kResultDescription));
    if (created == nullptr) {
      return Failure::fetch();
    }
    g_result_type = created;
  }
  return g_result_type;
}

Outcome<OwnedRef> make_result(OwnedRef xml, OwnedRef matches, OwnedRef tokens,
                              std::size_t token_count, std::size_t levels, OwnedRef analysis) {
  MORVEX_ASSIGN_OR_RETURN(PyObject * type, result_type());
  OwnedRef count = OwnedRef::steal(PyLong_FromSize_t(token_count));
  OwnedRef level_count = OwnedRef::steal(PyLong_FromSize_t(levels));
  // Both ints are checked before the tuple exists, so a failure here only drops whichever of them
  // was made.
  if (!count || !level_count) {
    return Failure::fetch();
  }
  // A new struct sequence starts with empty slots; every one of the six is filled below before it
  // is returned.
  OwnedRef result = OwnedRef::steal(PyStructSequence_New(reinterpret_cast<PyTypeObject*>(type)));
  if (!result) {
    return Failure::fetch();
  }
  // Each SetItem takes over the reference it is given.
  PyStructSequence_SetItem(result.get(), 0, or_none(std::move(xml)));
  PyStructSequence_SetItem(result.get(), 1, or_none(std::move(matches)));
  PyStructSequence_SetItem(result.get(), 2, or_none(std::move(tokens)));
  PyStructSequence_SetItem(result.get(), 3, count.release());
  PyStructSequence_SetItem(result.get(), 4, level_count.release());
  // Index 5 lies past the five visible items but is filled like the others and read as
  // result.analysis.
  PyStructSequence_SetItem(result.get(), 5, or_none(std::move(analysis)));
  return result;
}

Outcome<OwnedRef> match_list_to_python(const Tree& tree, const std::vector<MatchRecord>& records) {
  OwnedRef list = OwnedRef::steal(PyList_New(static_cast<Py_ssize_t>(records.size())));
  if (!list) {
    return Failure::fetch();
  }
  // The views point into `tree`, which outlives the map, and the map keeps one str per distinct
  // text.
  std::unordered_map<std::string_view, OwnedRef> keys;
  std::uint64_t step = 0;
  std::size_t node = 0;
  for (std::size_t k = 0; k < records.size(); ++k) {
    const MatchRecord& record = records[k];
    // A step's records come one after another, so the node index counts up within a step and
    // restarts at 0 when the step changes: steps 1, 1, 2 read nodes 0, 1, 0.
    node = record.step == step ? node + 1 : 0;
    step = record.step;
    const std::string_view text = tree.text(step, node).view();
    // operator[] inserts an empty reference for a text not seen before, which is how a first
    // sighting is told apart.
    OwnedRef& key = keys[text];
    if (!key) {
      key = OwnedRef::steal(
          PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), nullptr));
      if (!key) {
        return Failure::fetch();
      }
    }
    // "O" adds a reference for the tuple, so the key stays alive in it after the map drops its own
    // at return.
    PyObject* entry = Py_BuildValue("(KKKO)", static_cast<unsigned long long>(record.step),
                                    static_cast<unsigned long long>(record.first),
                                    static_cast<unsigned long long>(record.last), key.get());
    if (entry == nullptr) {
      return Failure::fetch();
    }
    // The list takes over `entry`; an earlier return leaves later slots empty, and the list is
    // then released with them.
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(k), entry);
  }
  return list;
}

}  // namespace morvex::binding
