// The FatalException type.
#include "binding/errors/fatal_exception.hpp"

#include "binding/errors/messages.hpp"

namespace morvex::binding {

namespace {

// Process-wide: created once, under the interpreter lock, and never released.
PyObject* g_fatal_exception_type = nullptr;

}  // namespace

PyObject* fatal_exception_type() {
  if (g_fatal_exception_type == nullptr) {
    PyObject* created =
        PyErr_NewExceptionWithDoc("native_runtime.FatalException", messages::kFatalExceptionDoc,
                                  PyExc_BaseException, nullptr);
    // Creating a class can run Python code (a collection's finalizers), and
    // with it another thread that creates the type first: theirs is kept, so
    // that the process has one FatalException.
    if (g_fatal_exception_type == nullptr) {
      g_fatal_exception_type = created;
    } else if (created == nullptr) {
      PyErr_Clear();
    } else {
      Py_DECREF(created);
    }
  }
  return g_fatal_exception_type;
}

PyObject* fatal_exception_type_if_created() { return g_fatal_exception_type; }

}  // namespace morvex::binding
