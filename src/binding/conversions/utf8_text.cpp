// Utf8Text: the UTF-8 form of a str, read without a copy where the interpreter allows it.
#include "binding/conversions/utf8_text.hpp"

#include <dlfcn.h>

#include <cstdio>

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

Outcome<Utf8Text> utf8_text(PyObject* text) {
  if (g_utf8_and_size != nullptr) {
    Py_ssize_t size = 0;
    const char* data = g_utf8_and_size(text, &size);
    if (data == nullptr) {
      return Failure::fetch();
    }
    return Utf8Text(OwnedRef::borrow(text), std::string_view(data, static_cast<std::size_t>(size)));
  }
  OwnedRef bytes = OwnedRef::steal(PyUnicode_AsUTF8String(text));
  if (!bytes) {
    return Failure::fetch();
  }
  const std::string_view view(PyBytes_AsString(bytes.get()),
                              static_cast<std::size_t>(PyBytes_Size(bytes.get())));
  return Utf8Text(std::move(bytes), view);
}

std::optional<std::string> utf8_copy(PyObject* object) {
  if (object == nullptr || !PyUnicode_Check(object)) {
    return std::nullopt;
  }
  Outcome<Utf8Text> text = utf8_text(object);
  if (!text) {
    PyErr_Clear();
    return std::nullopt;
  }
  return std::string(text.value().view());
}

}  // namespace morvex::binding
