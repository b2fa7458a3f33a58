// The UTF-8 of a str, read in place where the interpreter's stable ABI allows it.
#pragma once

#include <Python.h>

#include <optional>
#include <string>

namespace morvex::binding {

// Looks up, once, whether the running interpreter can show a str's UTF-8 in
// place through its stable ABI. Called by the module's init.
void detect_utf8_in_place();

// The UTF-8 of `text` (a str, borrowed) as the str itself holds it, with its
// size in `size`, or null with the encoder's exception set (a lone surrogate
// cannot be encoded). Only where utf8_in_place_available().
const char* utf8_in_place(PyObject* text, Py_ssize_t* size);
bool utf8_in_place_available();

// A copy of the UTF-8 of `object` (borrowed) when it is a str that can be
// encoded; otherwise nothing, and no error is left set.
std::optional<std::string> utf8_copy(PyObject* object);

}  // namespace morvex::binding
