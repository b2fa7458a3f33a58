// A copy of the UTF-8 of a str, taken without leaving an error behind.
#include "binding/base/str_utf8.hpp"

namespace morvex::binding {

std::optional<std::string> utf8_copy(PyObject* object) {
  if (object == nullptr || !PyUnicode_Check(object)) {
    return std::nullopt;
  }
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(object, &size);
  if (data == nullptr) {
    PyErr_Clear();
    return std::nullopt;
  }
  return std::string(data, static_cast<std::size_t>(size));
}

}  // namespace morvex::binding
