// Binding a call's positional and keyword arguments to an operation's parameters.
#pragma once

#include <Python.h>

#include <array>
#include <cstddef>

#include "binding/calls/parameter_table.hpp"
#include "binding/errors/failure.hpp"

namespace morvex::binding {

// The most parameters any operation has.
inline constexpr std::size_t kMaxParameters = 3;

// The argument of each parameter, in parameter order: borrowed references
// owned by the call's argument tuple and keyword dictionary.
struct BoundArguments {
  const ParameterTable* table;
  std::array<PyObject*, kMaxParameters> values{};

  PyObject* operator[](std::size_t position) const { return values[position]; }
};

// Binds `args` (a tuple) and `kwargs` (a dict, or null) to the parameters of
// `table`: positional arguments first, then keywords in the dictionary's
// order; reports too many positional arguments, a keyword given twice or
// unknown, then any required parameter left without a value.
Outcome<BoundArguments> bind_arguments(const ParameterTable& table, PyObject* args,
                                       PyObject* kwargs);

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

}  // namespace morvex::binding
