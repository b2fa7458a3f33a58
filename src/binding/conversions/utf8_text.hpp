// Utf8Text: the UTF-8 form of a str argument, encoded into a bytes object of its own.
#pragma once

#include <Python.h>

#include <string_view>

#include "binding/base/owned_ref.hpp"
#include "binding/errors/failure.hpp"

namespace morvex::binding {

// A view of a str's UTF-8 together with a reference to the bytes object that
// holds those bytes.
class Utf8Text {
 public:
  Utf8Text(OwnedRef holder, std::string_view view) : holder_(std::move(holder)), view_(view) {}

  std::string_view view() const { return view_; }

 private:
  OwnedRef holder_;
  std::string_view view_;
};

// The UTF-8 of `text`, a str (borrowed), or the encoder's error (a lone
// surrogate cannot be encoded). The str is left as it was: its UTF-8 is
// encoded into a new bytes object (for an ASCII str, a copy of its bytes),
// which this value owns, rather than stored inside the str as the
// interpreter's in-place UTF-8 (PyUnicode_AsUTF8AndSize) is.
Outcome<Utf8Text> utf8_text(PyObject* text);

}  // namespace morvex::binding
