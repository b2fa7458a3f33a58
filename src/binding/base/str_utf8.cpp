// The UTF-8 of a str, read in place where the interpreter's stable ABI allows it.
#include "binding/base/str_utf8.hpp"

#include <dlfcn.h>

#include <cstdio>

#include "binding/base/owned_ref.hpp"

namespace morvex::binding {

namespace {

using Utf8AndSize = const char* (*)(PyObject*, Py_ssize_t*);

// Process-wide, set once at init. The module is built for the 3.9 stable ABI,
// which lacks PyUnicode_AsUTF8AndSize; 3.10 added it to that ABI, so on those
// interpreters it is looked up at run time instead of linked. It saves a
// bytes object per converted str, which dominates converting token lists.
Utf8AndSize g_utf8_and_size = nullptr;

bool interpreter_is_at_least_3_10() {
  int major = 0;
  int minor = 0;
  return std::sscanf(Py_GetVersion(), "%d.%d", &major, &minor) == 2 &&
         (major > 3 || (major == 3 && minor >= 10));
}

}  // namespace

void detect_utf8_in_place() {
  if (interpreter_is_at_least_3_10()) {
    g_utf8_and_size = reinterpret_cast<Utf8AndSize>(dlsym(RTLD_DEFAULT, "PyUnicode_AsUTF8AndSize"));
  }
}

const char* utf8_in_place(PyObject* text, Py_ssize_t* size) { return g_utf8_and_size(text, size); }

bool utf8_in_place_available() { return g_utf8_and_size != nullptr; }

std::optional<std::string> utf8_copy(PyObject* object) {
  if (object == nullptr || !PyUnicode_Check(object)) {
    return std::nullopt;
  }
  if (utf8_in_place_available()) {
    Py_ssize_t size = 0;
    if (const char* data = utf8_in_place(object, &size); data != nullptr) {
      return std::string(data, static_cast<std::size_t>(size));
    }
    PyErr_Clear();
    return std::nullopt;
  }
  OwnedRef bytes = OwnedRef::steal(PyUnicode_AsUTF8String(object));
  if (!bytes) {
    PyErr_Clear();
    return std::nullopt;
  }
  return std::string(PyBytes_AsString(bytes.get()),
                     static_cast<std::size_t>(PyBytes_Size(bytes.get())));
}

}  // namespace morvex::binding
