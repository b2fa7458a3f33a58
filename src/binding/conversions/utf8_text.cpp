// Utf8Text: the UTF-8 form of a str argument, read without a copy where the interpreter allows it.
#include "binding/conversions/utf8_text.hpp"

#include "binding/base/str_utf8.hpp"

namespace morvex::binding {

Outcome<Utf8Text> utf8_text(PyObject* text) {
  if (utf8_in_place_available()) {
    Py_ssize_t size = 0;
    const char* data = utf8_in_place(text, &size);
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

}  // namespace morvex::binding
