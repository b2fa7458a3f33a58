// The last rules of run's calls without lines, kept prepared with the objects they came from.
#include "pipeline_binding/rules_cache.hpp"

#include <utility>
#include <vector>

#include "binding/base/owned_ref.hpp"
#include "binding/conversions/arguments.hpp"
#include "pipeline_binding/released_lock.hpp"

namespace morvex::binding {

namespace {

struct CachedRules {
  // Each key and its value, in the dict's order.
  std::vector<OwnedRef> objects;
  std::shared_ptr<const PreparedRules> prepared;
};

// Process-wide, read and replaced under the interpreter lock. Never freed:
// at the process's exit the interpreter is gone before static objects are
// destroyed, too late to drop references.
CachedRules* g_cached = nullptr;

bool holds_the_same_objects(PyObject* rules, const CachedRules& cached) {
  if (static_cast<std::size_t>(PyDict_Size(rules)) * 2 != cached.objects.size()) {
    return false;
  }
  Py_ssize_t cursor = 0;
  PyObject* key = nullptr;
  PyObject* value = nullptr;
  for (std::size_t k = 0; PyDict_Next(rules, &cursor, &key, &value); k += 2) {
    if (cached.objects[k].get() != key || cached.objects[k + 1].get() != value) {
      return false;
    }
  }
  return true;
}

}  // namespace

Outcome<std::shared_ptr<const PreparedRules>> prepared_rules(PyObject* rules) {
  if (g_cached != nullptr && PyDict_Check(rules) && holds_the_same_objects(rules, *g_cached)) {
    return g_cached->prepared;
  }
  Outcome<RuleMap> converted = convert_text_map(rules);
  if (!converted) {
    return std::move(converted).error().relabelled("rules");
  }
  // The conversion ran no Python code: the dict holds what it read.
  std::vector<OwnedRef> objects;
  objects.reserve(static_cast<std::size_t>(PyDict_Size(rules)) * 2);
  Py_ssize_t cursor = 0;
  PyObject* key = nullptr;
  PyObject* value = nullptr;
  while (PyDict_Next(rules, &cursor, &key, &value)) {
    objects.push_back(OwnedRef::borrow(key));
    objects.push_back(OwnedRef::borrow(value));
  }
  RuleMap map = std::move(converted).value();
  std::shared_ptr<const PreparedRules> prepared;
  {
    const ReleasedInterpreterLock released;
    prepared = std::make_shared<const PreparedRules>(std::move(map));
  }
  if (g_cached == nullptr) {
    g_cached = new CachedRules;
  }
  *g_cached = CachedRules{std::move(objects), prepared};
  return prepared;
}

}  // namespace morvex::binding
