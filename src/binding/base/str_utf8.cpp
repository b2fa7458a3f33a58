// The UTF-8 of a str without changing it: the encoder's error, and copies for messages.
#include "binding/base/str_utf8.hpp"

#include "binding/errors/messages.hpp"

namespace morvex::binding {

namespace str_utf8_detail {

void raise_encoder_error(PyObject* text) {
  // The interpreter's encoder refuses the text with the error and message it
  // gives everywhere, into a bytes object that is dropped at once.
  const OwnedRef encoded = OwnedRef::steal(PyUnicode_AsUTF8String(text));
  if (encoded) {
    PyErr_SetString(PyExc_SystemError, messages::kSurrogateEncoded);
  }
}

}  // namespace str_utf8_detail

std::optional<std::string> utf8_copy(PyObject* object) {
  if (object == nullptr || !PyUnicode_Check(object)) {
    return std::nullopt;
  }
  std::string copy;
  const Py_ssize_t size = write_str_utf8(object, [&](std::size_t most) {
    copy.resize(most);
    return copy.data();
  });
  if (size < 0) {
    PyErr_Clear();
    return std::nullopt;
  }
  copy.resize(static_cast<std::size_t>(size));
  return copy;
}

}  // namespace morvex::binding
