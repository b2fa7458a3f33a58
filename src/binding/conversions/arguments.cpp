// Conversions of the arguments of a call: Python objects to the core's native values.
#include "binding/conversions/arguments.hpp"

#include <algorithm>
#include <new>

#include "binding/base/str_utf8.hpp"
#include "binding/errors/messages.hpp"
#include "core/base/reserve.hpp"

namespace morvex::binding {

namespace {

// The length that a sequence other than a list or a tuple reports is only a
// hint, true or not: it sizes the first reservation up to this many items
// (2 MiB of strings), and more room is taken as the items come.
constexpr std::size_t kLengthHintLimit = std::size_t{1} << 16;

// How many items to make room for before reading those of `sequence`.
std::size_t first_reservation(PyObject* sequence) {
  const Py_ssize_t length = PySequence_Size(sequence);
  if (length < 0) {
    PyErr_Clear();
    return 0;
  }
  const auto count = static_cast<std::size_t>(length);
  // A list or a tuple holds its items already: its length is their number,
  // and reading them runs no Python code that could change it.
  if (PyList_CheckExact(sequence) || PyTuple_CheckExact(sequence)) {
    return count;
  }
  return std::min(count, kLengthHintLimit);
}

// Appends a copy of `text`. The room grows by doubling, as the vector's own
// growth does, but here an allocation that fails is told with its size.
Status<> append_copy(std::vector<std::string>& texts, std::string_view text) {
  if (texts.size() == texts.capacity()) {
    MORVEX_TRY(try_reserve(texts, std::max<std::size_t>(16, 2 * texts.capacity())));
  }
  try {
    texts.emplace_back(text);
  } catch (const std::bad_alloc&) {
    // A string's copy takes its bytes and a terminating zero.
    return allocation_failed(ByteCount{text.size()} + 1);
  }
  return {};
}

}  // namespace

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
  // Should even that fail, the list starts empty: the items themselves may
  // still fit as they come.
  static_cast<void>(try_reserve(texts, first_reservation(object)));
  OwnedRef iterator = OwnedRef::steal(PyObject_GetIter(object));
  if (!iterator) {
    return Failure::fetch();
  }
  while (OwnedRef item = OwnedRef::steal(PyIter_Next(iterator.get()))) {
    MORVEX_ASSIGN_OR_RETURN(const TextArgument text, convert_text(item.get()));
    MORVEX_TRY(lift(append_copy(texts, text.view())));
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
  // A dict's size is its number of items, whatever its class says: the map
  // is sized once instead of hashing every key again as it grows.
  map.reserve(static_cast<std::size_t>(PyDict_Size(object)));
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
