// Utf8Text: the UTF-8 form of a str argument, encoded into a bytes object of its own.
#include "binding/conversions/utf8_text.hpp"

namespace morvex::binding {

Outcome<Utf8Text> utf8_text(PyObject* text) {
  OwnedRef bytes = OwnedRef::steal(PyUnicode_AsUTF8String(text));
  if (!bytes) {
    return Failure::fetch();
  }
  char* data = nullptr;
  Py_ssize_t size = 0;
  if (PyBytes_AsStringAndSize(bytes.get(), &data, &size) < 0) {
    return Failure::fetch();
  }
  return Utf8Text(std::move(bytes), std::string_view(data, static_cast<std::size_t>(size)));
}

}  // namespace morvex::binding
