// The module-level functions tokenize and engine.
#include "binding/module_functions.hpp"

#include "binding/base/interpreter_lock.hpp"
#include "binding/calls/argument_binding.hpp"
#include "binding/calls/call_gate.hpp"
#include "binding/calls/parameter_table.hpp"
#include "binding/conversions/arguments.hpp"
#include "binding/conversions/token_list.hpp"
#include "binding/docstrings.hpp"
#include "binding/types/tree_type.hpp"
#include "core/engine/engine.hpp"
#include "core/output/diagnostic_output.hpp"
#include "core/text/tokenizer.hpp"

namespace morvex::binding {

namespace {

// Binds the arguments against `kTokenizeParameters` and converts argument 0 to text. It then
// tokenizes that text and returns the tokens as a Python object built by `token_list_to_python`.
PyObject* tokenize_entry(PyObject*, PyObject* args, PyObject* kwargs) {
  return call_gate([&]() -> Outcome<OwnedRef> {
    MORVEX_ASSIGN_OR_RETURN(const BoundArguments arguments,
                            bind_arguments(kTokenizeParameters, args, kwargs));
    MORVEX_ASSIGN_OR_RETURN(const TextArgument txt, convert_argument(arguments, 0, convert_text));
    const TextList tokens = tokenize(txt.view());
    return token_list_to_python(tokens);
  });
}

// Binds the arguments against `kEngineParameters`. Argument 0 becomes a list of strings and
// argument 1 a string map; both are moved into `run_engine`, and the resulting tree is wrapped.
PyObject* engine_entry(PyObject*, PyObject* args, PyObject* kwargs) {
  return call_gate([&]() -> Outcome<OwnedRef> {
    MORVEX_ASSIGN_OR_RETURN(const BoundArguments arguments,
                            bind_arguments(kEngineParameters, args, kwargs));
    // Both arguments are converted while Python objects can still be read, before `lock_release`
    // is constructed below.
    MORVEX_ASSIGN_OR_RETURN(TextList tokens, convert_argument(arguments, 0, convert_text_list));
    MORVEX_ASSIGN_OR_RETURN(TextMap rules, convert_argument(arguments, 1, convert_text_map));
    // `out` is built after `lock_release` and keeps a pointer to it. It is therefore destroyed
    // first, so the pointer stays valid for its whole life.
    InterpreterLockRelease lock_release(SignalHandlers::kRun);
    DiagnosticOutput out(DiagnosticOutput::kStandardOutput, &lock_release);
    // If the engine fails, the macro returns at once, so `out.finish()` is skipped on that path.
    MORVEX_ASSIGN_OR_RETURN(Tree tree, lift(run_engine(std::move(tokens), std::move(rules), out)));
    // An error from finishing the output fails the call even when the engine succeeded; the tree
    // is then dropped.
    MORVEX_TRY(lift(out.finish()));
    return wrap_tree(std::move(tree));
  });
}

}  // namespace

// With `METH_KEYWORDS` the entry takes three parameters, unlike `PyCFunction`. The cast goes
// through the generic `void (*)()` to convert between the two function-pointer types.
PyMethodDef kTokenizeDefinition = {
    "tokenize", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(tokenize_entry)),
    METH_VARARGS | METH_KEYWORDS, docstrings::kTokenize};

PyMethodDef kEngineDefinition = {
    "engine", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(engine_entry)),
    METH_VARARGS | METH_KEYWORDS, docstrings::kEngine};

}  // namespace morvex::binding
