// Conversions of the arguments of a call: Python objects to the core's native values.
#include "binding/conversions/arguments.hpp"

#include "binding/base/str_utf8.hpp"
#include "binding/errors/messages.hpp"
#include "core/base/reserve.hpp"

namespace morvex::binding {

Failure type_mismatch(PyObject* object, std::string_view target) {
  OwnedRef qualname = OwnedRef::steal(
      PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(object)), "__qualname__"));
  PyErr_Clear();
  const std::string type_name = utf8_copy(qualname.get()).value_or(messages::kUnknownTypeName);
  return Failure::raise_new(PyExc_TypeError, messages::type_mismatch(type_name, target));
}

Outcome<TextArgument> convert_text(PyObject* object) {
  if (!PyUnicode_Check(object)) {
    return type_mismatch(object, messages::kTextTarget);
  }
  return utf8_text(object);
}

Outcome<std::uint64_t> convert_index(PyObject* object) {
  OwnedRef integer = OwnedRef::steal(PyNumber_Index(object));
  if (!integer) {
    return Failure::fetch();
  }
  const unsigned long long value = PyLong_AsUnsignedLongLong(integer.get());
  // All ones is also the valid index 2**64 - 1; only a pending error tells.
  if (value == static_cast<unsigned long long>(-1) && PyErr_Occurred() != nullptr) {
    return Failure::fetch();
  }
  return static_cast<std::uint64_t>(value);
}

Outcome<std::vector<std::string>> convert_text_list(PyObject* object) {
  const int is_str = PyObject_IsInstance(object, reinterpret_cast<PyObject*>(&PyUnicode_Type));
  if (is_str == 1) {
    return Failure::raise_new(PyExc_TypeError, messages::kStrAsList);
  }
  if (is_str < 0) {
    PyErr_Clear();
  }
  if (!PySequence_Check(object)) {
    return type_mismatch(object, messages::kSequenceTarget);
  }
  std::vector<std::string> texts;
  const Py_ssize_t size_hint = PySequence_Size(object);
  if (size_hint < 0) {
    PyErr_Clear();
  } else if (Status<> reserved = try_reserve(texts, static_cast<std::size_t>(size_hint));
             !reserved) {
    return Failure::from_core(std::move(reserved).error());
  }
  OwnedRef iterator = OwnedRef::steal(PyObject_GetIter(object));
  if (!iterator) {
    return Failure::fetch();
  }
  while (OwnedRef item = OwnedRef::steal(PyIter_Next(iterator.get()))) {
    MORVEX_ASSIGN_OR_RETURN(const TextArgument text, convert_text(item.get()));
    texts.emplace_back(text.view());
  }
  if (PyErr_Occurred() != nullptr) {
    return Failure::fetch();
  }
  return texts;
}

Outcome<TextMap> convert_text_map(PyObject* object) {
  if (!PyDict_Check(object)) {
    return type_mismatch(object, messages::kMapTarget);
  }
  TextMap map;
  Py_ssize_t cursor = 0;
  PyObject* key = nullptr;
  PyObject* value = nullptr;
  while (PyDict_Next(object, &cursor, &key, &value)) {
    MORVEX_ASSIGN_OR_RETURN(const TextArgument key_text, convert_text(key));
    MORVEX_ASSIGN_OR_RETURN(const TextArgument value_text, convert_text(value));
    map.insert_or_assign(std::string(key_text.view()), std::string(value_text.view()));
  }
  return map;
}

}  // namespace morvex::binding
