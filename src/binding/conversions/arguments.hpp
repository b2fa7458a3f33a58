// Conversions of the arguments of a call: Python objects to the core's native values.
#pragma once

#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "binding/base/owned_ref.hpp"
#include "binding/conversions/utf8_text.hpp"
#include "binding/errors/failure.hpp"
#include "core/engine/rule_map.hpp"

namespace morvex::binding {

// The UTF-8 form of a str argument.
using TextArgument = Utf8Text;

// The native form of a dict of str to str.
using TextMap = RuleMap;

// `object` must be a str (or subclass); its UTF-8 encoding, or the encoder's error.
Outcome<TextArgument> convert_text(PyObject* object);
// Any object with __index__, between 0 and 2**64 - 1.
Outcome<std::uint64_t> convert_index(PyObject* object);
// Any sequence of str that is not itself a str.
Outcome<std::vector<std::string>> convert_text_list(PyObject* object);
// A dict (or subclass) of str to str; a later key with the same text wins.
Outcome<TextMap> convert_text_map(PyObject* object);

// The TypeError "'{T}' object cannot be converted to '{target}'" for `object`.
Failure type_mismatch(PyObject* object, std::string_view target);

}  // namespace morvex::binding
