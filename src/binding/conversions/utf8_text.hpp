// Utf8Text: the UTF-8 form of a str argument, read in place without a copy.
#pragma once

#include <Python.h>

#include <string_view>

#include "binding/base/owned_ref.hpp"
#include "binding/errors/failure.hpp"

namespace morvex::binding {

// A view of a str's UTF-8 together with a reference to the str that holds
// those bytes.
class Utf8Text {
 public:
  Utf8Text(OwnedRef holder, std::string_view view) : holder_(std::move(holder)), view_(view) {}

  std::string_view view() const { return view_; }

 private:
  OwnedRef holder_;
  std::string_view view_;
};

// The UTF-8 of `text`, a str (borrowed), or the encoder's error (a lone
// surrogate cannot be encoded).
Outcome<Utf8Text> utf8_text(PyObject* text);

}  // namespace morvex::binding
