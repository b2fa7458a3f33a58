// The pipeline module's init function: run, TextError and Result.
#include <Python.h>

#include <atomic>

#include "binding/base/interpreter_exit.hpp"
#include "binding/calls/call_gate.hpp"
#include "pipeline_binding/analysis_type.hpp"
#include "pipeline_binding/docstrings.hpp"
#include "pipeline_binding/run_entry.hpp"
#include "pipeline_binding/run_result.hpp"
#include "pipeline_binding/text_input.hpp"

namespace morvex::binding {

namespace {

// Single-phase initialisation allows one module object per process: the
// classes are process-wide.
std::atomic<bool> g_initialised{false};

constexpr const char* kInitialisedTwice =
    "the morvex_tools._pipeline module may only be initialised once per interpreter process";

// The size is 0 and there is no method table or slots, so this is single-phase initialisation.
// `run` is attached as an attribute in run_module_body instead.
PyModuleDef kModuleDefinition = {
    PyModuleDef_HEAD_INIT,
    "morvex_tools._pipeline",
    docstrings::kPipelineModule,
    0,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

// Sets the module attribute `name` to `object` (borrowed).
Status<Failure> add_object(PyObject* module, const char* name, PyObject* object) {
  // PyObject_SetAttrString takes its own reference, so the caller keeps and drops its own.
  if (PyObject_SetAttrString(module, name, object) < 0) {
    return Failure::fetch();
  }
  return {};
}

Status<Failure> run_module_body(PyObject* module) {
  // `module` is bound as the function's self. The local reference goes away after the attribute
  // holds one.
  const OwnedRef run = OwnedRef::steal(PyCFunction_NewEx(&kRunDefinition, module, nullptr));
  if (!run) {
    return Failure::fetch();
  }
  MORVEX_TRY(add_object(module, "run", run.get()));
  MORVEX_ASSIGN_OR_RETURN(PyObject * text_error, text_error_type());
  MORVEX_TRY(add_object(module, "TextError", text_error));
  MORVEX_ASSIGN_OR_RETURN(PyObject * result, result_type());
  MORVEX_TRY(add_object(module, "Result", result));
  MORVEX_ASSIGN_OR_RETURN(PyObject * analysis, analysis_type());
  MORVEX_TRY(add_object(module, "TextAnalysis", analysis));
  // "[ssss]" builds a list of four str: the module's public names.
  const OwnedRef all =
      OwnedRef::steal(Py_BuildValue("[ssss]", "run", "Result", "TextAnalysis", "TextError"));
  if (!all) {
    return Failure::fetch();
  }
  return add_object(module, "__all__", all.get());
}

Outcome<OwnedRef> initialise_module() {
  OwnedRef module = OwnedRef::steal(PyModule_Create2(&kModuleDefinition, PYTHON_ABI_VERSION));
  if (!module) {
    return Failure::fetch();
  }
  // The module object is made before the flag is checked, so a second initialisation releases it
  // and raises ImportError. The flag stays set even if the body below fails.
  if (g_initialised.exchange(true)) {
    return Failure::raise_new(PyExc_ImportError, kInitialisedTwice);
  }
  MORVEX_TRY(watch_interpreter_exit());
  MORVEX_TRY(run_module_body(module.get()));
  return module;
}

}  // namespace

}  // namespace morvex::binding

// The symbol must be PyInit_ followed by the module's last name part, "_pipeline", for the import
// system to find it.
PyMODINIT_FUNC PyInit__pipeline() {
  return morvex::binding::call_gate(morvex::binding::initialise_module);
}
