// Binding a call's positional and keyword arguments to an operation's parameters.
#include "binding/calls/argument_binding.hpp"

#include <optional>
#include <string>
#include <vector>

#include "binding/base/str_utf8.hpp"
#include "binding/errors/messages.hpp"

namespace morvex::binding {

namespace {

// str() of an unrecognised keyword, for the message; a text that UTF-8 cannot
// encode (a lone surrogate) has each ill-formed byte sequence replaced.
Outcome<std::string> keyword_display(PyObject* keyword) {
  // str() of the keyword can itself raise; that error is passed on.
  OwnedRef text = OwnedRef::steal(PyObject_Str(keyword));
  if (!text) {
    return Failure::fetch();
  }
  // Fails for a lone surrogate; utf8_copy then leaves no error set.
  if (std::optional<std::string> shown = utf8_copy(text.get())) {
    return *std::move(shown);
  }
  // surrogatepass lets lone surrogates through as bytes, which decoding with "replace" turns into
  // a str that UTF-8 can encode.
  OwnedRef raw = OwnedRef::steal(PyUnicode_AsEncodedString(text.get(), "utf-8", "surrogatepass"));
  if (!raw) {
    return Failure::fetch();
  }
  OwnedRef lenient = OwnedRef::steal(
      PyUnicode_DecodeUTF8(PyBytes_AsString(raw.get()), PyBytes_Size(raw.get()), "replace"));
  if (!lenient) {
    return Failure::fetch();
  }
  if (std::optional<std::string> shown = utf8_copy(lenient.get())) {
    return *std::move(shown);
  }
  // Reached only if the replaced text still cannot be copied, with no Python error set.
  return Failure::raise_new(PyExc_SystemError, messages::kNoExceptionSet);
}

}  // namespace

Outcome<BoundArguments> bind_arguments(const ParameterTable& table, PyObject* args,
                                       PyObject* kwargs) {
  const std::string function = messages::function_label(table.class_name, table.operation_name);
  const std::size_t parameter_count = table.positional.size();
  BoundArguments bound{&table, {}};

  // A null `args` counts as no positional arguments.
  const std::size_t given = args == nullptr ? 0 : static_cast<std::size_t>(PyTuple_Size(args));
  if (given > parameter_count) {
    return Failure::raise_new(PyExc_TypeError,
                              messages::too_many_positional(function, parameter_count, given));
  }
  for (std::size_t k = 0; k < given; ++k) {
    // Borrowed references from the tuple, which the caller's call keeps alive.
    bound.values[k] = PyTuple_GetItem(args, static_cast<Py_ssize_t>(k));
  }

  if (kwargs != nullptr) {
    Py_ssize_t cursor = 0;
    PyObject* keyword = nullptr;
    PyObject* value = nullptr;
    // Keywords are read in dict order; the first one that fails ends the binding.
    while (PyDict_Next(kwargs, &cursor, &keyword, &value)) {
      // A name UTF-8 cannot encode matches no parameter.
      const std::optional<std::string> name = utf8_copy(keyword);
      std::size_t match = parameter_count;
      if (name) {
        // The search starts past the positional-only parameters, so naming one by keyword counts
        // as an unexpected keyword.
        for (std::size_t k = table.positional_only_count; k < parameter_count; ++k) {
          if (table.positional[k] == *name) {
            match = k;
            break;
          }
        }
      }
      if (match == parameter_count) {
        MORVEX_ASSIGN_OR_RETURN(const std::string shown, keyword_display(keyword));
        return Failure::raise_new(PyExc_TypeError, messages::unexpected_keyword(function, shown));
      }
      // A keyword naming a parameter that a positional argument already filled.
      if (bound.values[match] != nullptr) {
        return Failure::raise_new(PyExc_TypeError,
                                  messages::multiple_values(function, table.positional[match]));
      }
      bound.values[match] = value;
    }
  }

  std::vector<std::string_view> missing;
  // Only the first required_positional_count parameters are required; all that are missing are
  // named in one message, in parameter order, and optional ones stay null.
  for (std::size_t k = 0; k < table.required_positional_count; ++k) {
    if (bound.values[k] == nullptr) {
      missing.push_back(table.positional[k]);
    }
  }
  if (!missing.empty()) {
    return Failure::raise_new(PyExc_TypeError, messages::missing_required(function, missing));
  }
  return bound;
}

}  // namespace morvex::binding
