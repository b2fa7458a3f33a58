// Conversions of results: the core's native values to new Python objects.
#include "binding/conversions/results.hpp"

namespace morvex::binding {

// On failure a MemoryError is reported with the size of the item pointers, count times
// sizeof(PyObject*), so 1000 items give 8000 bytes on a 64-bit build; any other error is fetched
// as it stands.
Outcome<OwnedRef> new_list(std::size_t count) {
  OwnedRef list = OwnedRef::steal(PyList_New(static_cast<Py_ssize_t>(count)));
  if (!list) {
    return Failure::fetch_allocation(ByteCount{count} * sizeof(PyObject*));
  }
  return list;
}

// The bytes are decoded as UTF-8, and invalid ones fail with the decoder's error.
Outcome<OwnedRef> text_to_python(std::string_view text) {
  OwnedRef object = OwnedRef::steal(
      PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
  if (!object) {
    return Failure::fetch();
  }
  return object;
}

Outcome<OwnedRef> index_to_python(std::uint64_t value) {
  OwnedRef object = OwnedRef::steal(PyLong_FromUnsignedLongLong(value));
  if (!object) {
    return Failure::fetch();
  }
  return object;
}

}  // namespace morvex::binding
