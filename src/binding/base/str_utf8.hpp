// A copy of the UTF-8 of a str, taken without leaving an error behind.
#pragma once

#include <Python.h>

#include <optional>
#include <string>

namespace morvex::binding {

// A copy of the UTF-8 of `object` (borrowed) when it is a str that can be
// encoded; otherwise nothing, and no error is left set. For the texts of
// messages, which must be made whatever the object.
std::optional<std::string> utf8_copy(PyObject* object);

}  // namespace morvex::binding
