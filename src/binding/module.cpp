// The module's init function and the registration of its entries.
#include <Python.h>

#include <atomic>

#include "binding/base/interpreter_exit.hpp"
#include "binding/calls/call_gate.hpp"
#include "binding/conversions/arguments.hpp"
#include "binding/docstrings.hpp"
#include "binding/errors/messages.hpp"
#include "binding/module_functions.hpp"
#include "binding/types/node_type.hpp"
#include "binding/types/tree_type.hpp"

namespace morvex::binding {

namespace {

// Single-phase initialisation allows one module object per process: the
// classes' type objects are process-wide.
std::atomic<bool> g_initialised{false};

// Size 0 means the module keeps no per-module state. There is no method table: `run_module_body`
// sets every function and class as a plain attribute and lists it in `__all__`.
PyModuleDef kModuleDefinition = {
    PyModuleDef_HEAD_INIT,
    "morvex",
    docstrings::kModule,
    0,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

// The module's __all__ (borrowed from the module), created empty when absent.
Outcome<OwnedRef> module_all(PyObject* module) {
  // Only `AttributeError` counts as "no `__all__` yet". Any other exception from the lookup is
  // fetched and passed on.
  OwnedRef all = OwnedRef::steal(PyObject_GetAttrString(module, "__all__"));
  if (!all) {
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) {
      return Failure::fetch();
    }
    PyErr_Clear();
    // The new list is stored on the module, so later `add_entry` calls read back and extend this
    // same list.
    all = OwnedRef::steal(PyList_New(0));
    if (!all || PyObject_SetAttrString(module, "__all__", all.get()) < 0) {
      return Failure::fetch();
    }
  }
  // `PyList_Append` needs a real list. If `__all__` is bound to a tuple, this returns the
  // TypeError "'tuple' object cannot be converted to 'list'".
  if (!PyList_Check(all.get())) {
    return type_mismatch(all.get(), messages::kListTarget);
  }
  return all;
}

// Lists `name` in __all__, then sets the module attribute `name` to `object`.
Status<Failure> add_entry(PyObject* module, PyObject* name, PyObject* object) {
  MORVEX_ASSIGN_OR_RETURN(const OwnedRef all, module_all(module));
  // The name enters `__all__` before the attribute is set. If appending fails, its exception is
  // cleared and replaced by a fatal core error.
  if (PyList_Append(all.get(), name) < 0) {
    PyErr_Clear();
    return Failure::from_core(Error::fatal(messages::kAppendToAll));
  }
  if (PyObject_SetAttr(module, name, object) < 0) {
    return Failure::fetch();
  }
  return {};
}

Status<Failure> add_function(PyObject* module, PyMethodDef* definition) {
  // This str becomes the function's module name, passed as the third argument of
  // `PyCFunction_NewEx`.
  OwnedRef module_name = OwnedRef::steal(PyUnicode_FromString(PyModule_GetName(module)));
  if (!module_name) {
    return Failure::fetch();
  }
  OwnedRef function = OwnedRef::steal(PyCFunction_NewEx(definition, module, module_name.get()));
  if (!function) {
    return Failure::fetch();
  }
  // The entry name is read back from the function object, so `__all__` gets exactly the name in
  // its `PyMethodDef`, such as "tokenize".
  OwnedRef name = OwnedRef::steal(PyObject_GetAttrString(function.get(), "__name__"));
  if (!name) {
    return Failure::fetch();
  }
  return add_entry(module, name.get(), function.get());
}

Status<Failure> add_class(PyObject* module, const char* class_name, Outcome<PyObject*> type) {
  // A failure to create the type is passed on unchanged, so the import reports why the class could
  // not be made.
  if (!type) {
    return std::move(type).error();
  }
  OwnedRef name = OwnedRef::steal(PyUnicode_FromString(class_name));
  if (!name) {
    return Failure::fetch();
  }
  return add_entry(module, name.get(), type.value());
}

Status<Failure> run_module_body(PyObject* module) {
  // Entries reach `__all__` in this order: tokenize, engine, Node, Tree. The first failure stops
  // the remaining ones.
  MORVEX_TRY(add_function(module, &kTokenizeDefinition));
  MORVEX_TRY(add_function(module, &kEngineDefinition));
  MORVEX_TRY(add_class(module, "Node", node_type()));
  MORVEX_TRY(add_class(module, "Tree", tree_type()));
  return {};
}

Outcome<OwnedRef> initialise_module() {
  // The module object is created before the once-only check, so a second initialisation creates
  // one, then drops it on the failure path.
  OwnedRef module = OwnedRef::steal(PyModule_Create2(&kModuleDefinition, PYTHON_ABI_VERSION));
  if (!module) {
    return Failure::fetch();
  }
  // The flag is set before any entry is added and is never reset. Any initialisation after the
  // first gets ImportError, even when the first one failed partway.
  if (g_initialised.exchange(true)) {
    return Failure::raise_new(PyExc_ImportError, messages::kInitialisedTwice);
  }
  MORVEX_TRY(watch_interpreter_exit());
  MORVEX_TRY(run_module_body(module.get()));
  return module;
}

}  // namespace

}  // namespace morvex::binding

PyMODINIT_FUNC PyInit_morvex() {
  return morvex::binding::call_gate(morvex::binding::initialise_module);
}
