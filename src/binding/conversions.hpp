// Conversions between Python objects and the core's native values.
#pragma once

#include <Python.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "binding/argument_binding.hpp"
#include "binding/failure.hpp"
#include "binding/owned_ref.hpp"
#include "binding/utf8_text.hpp"
#include "core/ruleset.hpp"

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

// Converts the argument of parameter `position` with `convert`; a TypeError
// it raises is relabelled with the parameter's name.
template <class Convert>
auto convert_argument(const BoundArguments& arguments, std::size_t position, Convert convert)
    -> decltype(convert(nullptr)) {
  auto converted = convert(arguments[position]);
  if (!converted) {
    return std::move(converted).error().relabelled(arguments.table->positional[position]);
  }
  return converted;
}

// The TypeError "'{T}' object cannot be converted to '{target}'" for `object`.
Failure type_mismatch(PyObject* object, std::string_view target);

// A new list of `count` items, each to be set once with PyList_SetItem before
// the list is used.
Outcome<OwnedRef> new_list(std::size_t count);
// A new str from UTF-8 text.
Outcome<OwnedRef> text_to_python(std::string_view text);
// A new int.
Outcome<OwnedRef> index_to_python(std::uint64_t value);

// A new list of `count` items, item k being `make_item(k)` (an Outcome<OwnedRef>).
template <class MakeItem>
Outcome<OwnedRef> list_to_python(std::size_t count, MakeItem make_item) {
  MORVEX_ASSIGN_OR_RETURN(OwnedRef list, new_list(count));
  for (std::size_t k = 0; k < count; ++k) {
    MORVEX_ASSIGN_OR_RETURN(OwnedRef item, make_item(k));
    // PyList_SetItem takes over the item's reference.
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(k), item.release());
  }
  return list;
}

}  // namespace morvex::binding
