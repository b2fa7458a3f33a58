// Conversions of the arguments of a call: Python objects to the core's native values.
#include "binding/conversions/arguments.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "binding/base/str_utf8.hpp"
#include "binding/errors/messages.hpp"

namespace morvex::binding {

namespace {

// The length that a sequence other than a list or a tuple reports is only a
// hint, true or not: it sizes the first reservation up to this many items
// (1 MiB of bounds and bytes), and more room is taken as the items come.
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

// Whether `object` is a str (or an instance of a subclass). An exact str,
// nearly every item of a token list, is told by its type alone.
bool is_str(PyObject* object) {
  return Py_TYPE(object) == &PyUnicode_Type || PyUnicode_Check(object);
}

// Appends the UTF-8 of `item`, which must be a str, to `texts`.
Status<Failure> append_text(PyObject* item, TextList& texts) {
  if (!is_str(item)) {
    return type_mismatch(item, messages::kTextTarget);
  }
  const Py_ssize_t size =
      write_str_utf8(item, [&](std::size_t most) { return texts.open_text(most); });
  if (size < 0) {
    return Failure::fetch();
  }
  texts.close_text(static_cast<std::size_t>(size));
  return {};
}

// The UTF-8 of `object`, which must be a str, as a string of its own.
Outcome<std::string> text_copy(PyObject* object) {
  if (!is_str(object)) {
    return type_mismatch(object, messages::kTextTarget);
  }
  std::string copy;
  const Py_ssize_t size = write_str_utf8(object, [&](std::size_t most) {
    copy.resize(most);
    return copy.data();
  });
  if (size < 0) {
    return Failure::fetch();
  }
  copy.resize(static_cast<std::size_t>(size));
  return copy;
}

// Texts of a token list take a few bytes each: room for this many per item
// is made up front, and more as the items come.
constexpr std::size_t kBytesPerItem = 8;

// A token list holds one str many times over: tokenize hands out one str for
// equal short tokens, so a novel's half a million tokens are some hundred
// thousand objects. While a list or a tuple is read in place, every item
// stays alive and unchanged, so an item that is the very object of an
// earlier one has its text: a direct-mapped table of the items converted,
// keyed by address, lets the text be copied from the list's own bytes
// without reading the str again. A colliding item evicts the slot.
class SeenItems {
 public:
  explicit SeenItems(std::size_t count)
      : slot_bits_(std::clamp(static_cast<int>(std::bit_width(count)), 1, kMaxSlotBits)),
        slots_(std::make_unique<Slot[]>(std::size_t{1} << slot_bits_)) {}

  // The position of an earlier item that is `item` itself, if the table
  // still holds it.
  std::optional<std::size_t> find(PyObject* item) const {
    const Slot& slot = slots_[slot_of(item)];
    if (slot.item != item) {
      return std::nullopt;
    }
    return slot.position;
  }

  // Records that the item at `position` is `item`.
  void add(PyObject* item, std::size_t position) { slots_[slot_of(item)] = {item, position}; }

 private:
  // 16384 slots of 16 bytes stay in the processor's second-level cache.
  static constexpr int kMaxSlotBits = 14;

  struct Slot {
    PyObject* item;  // borrowed; null in an empty slot
    std::size_t position;
  };

  std::size_t slot_of(PyObject* item) const {
    // Objects lie 16 bytes apart at least: the low bits tell nothing.
    const std::uint64_t address = reinterpret_cast<std::uintptr_t>(item) >> 4;
    return static_cast<std::size_t>((address * 0x9E3779B97F4A7C15ULL) >> (64 - slot_bits_));
  }

  int slot_bits_;
  std::unique_ptr<Slot[]> slots_;
};

}  // namespace

Failure type_mismatch(PyObject* object, std::string_view target) {
  OwnedRef qualname = OwnedRef::steal(
      PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(object)), "__qualname__"));
  PyErr_Clear();
  const std::string type_name = utf8_copy(qualname.get()).value_or(messages::kUnknownTypeName);
  return Failure::raise_new(PyExc_TypeError, messages::type_mismatch(type_name, target));
}

Outcome<TextArgument> convert_text(PyObject* object) {
  if (!is_str(object)) {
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

Outcome<TextList> convert_text_list(PyObject* object) {
  const int str_given = PyObject_IsInstance(object, reinterpret_cast<PyObject*>(&PyUnicode_Type));
  if (str_given == 1) {
    return Failure::raise_new(PyExc_TypeError, messages::kStrAsList);
  }
  if (str_given < 0) {
    PyErr_Clear();
  }
  if (!PySequence_Check(object)) {
    return type_mismatch(object, messages::kSequenceTarget);
  }
  TextList texts;
  const std::size_t count = first_reservation(object);
  texts.reserve(count, kBytesPerItem * count);
  // The items of a list or a tuple are read in place: converting a str runs
  // no Python code, so nothing can change the list meanwhile.
  if (PyList_CheckExact(object) || PyTuple_CheckExact(object)) {
    const bool is_list = PyList_CheckExact(object);
    SeenItems seen(count);
    for (std::size_t k = 0; k < count; ++k) {
      const auto position = static_cast<Py_ssize_t>(k);
      PyObject* item =
          is_list ? PyList_GetItem(object, position) : PyTuple_GetItem(object, position);
      if (const std::optional<std::size_t> earlier = seen.find(item)) {
        texts.push_copy(*earlier);
        continue;
      }
      MORVEX_TRY(append_text(item, texts));
      seen.add(item, k);
    }
    return texts;
  }
  OwnedRef iterator = OwnedRef::steal(PyObject_GetIter(object));
  if (!iterator) {
    return Failure::fetch();
  }
  while (OwnedRef item = OwnedRef::steal(PyIter_Next(iterator.get()))) {
    MORVEX_TRY(append_text(item.get(), texts));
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
    MORVEX_ASSIGN_OR_RETURN(std::string key_text, text_copy(key));
    MORVEX_ASSIGN_OR_RETURN(std::string value_text, text_copy(value));
    map.insert_or_assign(std::move(key_text), std::move(value_text));
  }
  return map;
}

}  // namespace morvex::binding
