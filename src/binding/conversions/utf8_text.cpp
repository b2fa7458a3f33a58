// Utf8Text: the UTF-8 form of a str argument, read in place without a copy.
#include "binding/conversions/utf8_text.hpp"

namespace morvex::binding {

// The interpreter caches a str's UTF-8 inside the str, so the view stays valid
// while the str lives: no bytes object per converted str, which would dominate
// converting token lists.
Outcome<Utf8Text> utf8_text(PyObject* text) {
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(text, &size);
  if (data == nullptr) {
    return Failure::fetch();
  }
  return Utf8Text(OwnedRef::borrow(text), std::string_view(data, static_cast<std::size_t>(size)));
}

}  // namespace morvex::binding
