// Conversions of results: the core's native values to new Python objects.
#pragma once

#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "binding/base/owned_ref.hpp"
#include "binding/errors/failure.hpp"

namespace morvex::binding {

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
