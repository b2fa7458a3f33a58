// The text argument of run: a str, or bytes checked as the command checks a file's.
#pragma once

#include <Python.h>

#include <string_view>

#include "binding/base/owned_ref.hpp"
#include "binding/errors/failure.hpp"

namespace morvex::binding {

// The UTF-8 of a text argument, and the object that holds those bytes.
class TextInput {
 public:
  TextInput(OwnedRef holder, std::string_view bytes, bool from_bytes)
      : holder_(std::move(holder)), bytes_(bytes), from_bytes_(from_bytes) {}

  // The bytes as given (a str's UTF-8), a byte order mark included.
  std::string_view bytes() const { return bytes_; }
  // Whether they came as bytes, still to be checked.
  bool from_bytes() const { return from_bytes_; }

 private:
  OwnedRef holder_;
  std::string_view bytes_;
  bool from_bytes_;
};

// The text of `object` (borrowed): a bytes object (or subclass), held as it
// is and left for the caller to check without the interpreter lock, or a str
// (or subclass), encoded to UTF-8. A str holding a lone surrogate raises
// TextError at its index in the str; any other object raises TypeError.
Outcome<TextInput> convert_text_input(PyObject* object);

// Creates the TextError class (once per process) and returns it, borrowed.
Outcome<PyObject*> text_error_type();

// Raises TextError with the message `message`, the attribute `offset` and
// the attribute `reason`.
Failure text_error(std::string_view message, std::size_t offset, std::string_view reason);

}  // namespace morvex::binding
