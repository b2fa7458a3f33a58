// Utf8Text: the UTF-8 form of a str, read in place without a copy.
#pragma once

#include <Python.h>

#include <optional>
#include <string>
#include <string_view>

#include "binding/failure.hpp"
#include "binding/owned_ref.hpp"

namespace morvex::binding {

// A view of a str's UTF-8 together with a reference to the str, which holds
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

// A copy of the UTF-8 of `object` (borrowed) when it is a str that can be
// encoded; otherwise nothing, and no error is left set.
std::optional<std::string> utf8_copy(PyObject* object);

}  // namespace morvex::binding
