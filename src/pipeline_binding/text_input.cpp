// The text argument of run, and the TextError it raises.
#include "pipeline_binding/text_input.hpp"

#include <string>

#include "binding/conversions/arguments.hpp"
#include "pipeline_binding/docstrings.hpp"

namespace morvex::binding {

namespace {

// Process-wide: created once, under the interpreter lock, never released.
PyObject* g_text_error_type = nullptr;

// Python's encoder's reason for a lone surrogate.
constexpr std::string_view kSurrogateReason = "surrogates not allowed";

// Takes the value over; a null value means its creation failed, so the pending error is fetched
// and callers can pass a constructor's result directly.
Status<Failure> set_attribute(PyObject* object, const char* name, OwnedRef value) {
  if (!value || PyObject_SetAttrString(object, name, value.get()) < 0) {
    return Failure::fetch();
  }
  return {};
}

// The TextError for a str whose UTF-8 encoding failed with the pending
// UnicodeEncodeError, or that error itself when it is of another kind.
Failure surrogate_error() {
  // Only an encoding error becomes TextError; any other pending error, a MemoryError for one, is
  // returned unchanged.
  if (!PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) {
    return Failure::fetch();
  }
  PyObject* type = nullptr;
  PyObject* value = nullptr;
  PyObject* traceback = nullptr;
  // Fetching clears the error indicator, and normalizing makes `value` an exception instance that
  // GetStart can read; the owned references release all three at return.
  PyErr_Fetch(&type, &value, &traceback);
  PyErr_NormalizeException(&type, &value, &traceback);
  const OwnedRef owned_type = OwnedRef::steal(type);
  const OwnedRef owned_value = OwnedRef::steal(value);
  const OwnedRef owned_traceback = OwnedRef::steal(traceback);
  Py_ssize_t start = 0;
  // The start is an index into the str, not into its UTF-8: a str of "ab" and then a lone
  // surrogate gives 2 and the message "cannot be encoded in UTF-8 at index 2 (surrogates not
  // allowed)".
  if (PyUnicodeEncodeError_GetStart(value, &start) < 0) {
    return Failure::fetch();
  }
  const auto offset = static_cast<std::size_t>(start);
  return text_error("cannot be encoded in UTF-8 at index " + std::to_string(offset) + " (" +
                        std::string(kSurrogateReason) + ")",
                    offset, kSurrogateReason);
}

}  // namespace

Outcome<PyObject*> text_error_type() {
  // Made on first use as a subclass of ValueError, so callers catching ValueError also catch it; a
  // failed creation leaves the global null for a later retry.
  if (g_text_error_type == nullptr) {
    PyObject* created = PyErr_NewExceptionWithDoc(
        "morvex_tools._pipeline.TextError", docstrings::kTextError, PyExc_ValueError, nullptr);
    if (created == nullptr) {
      return Failure::fetch();
    }
    g_text_error_type = created;
  }
  return g_text_error_type;
}

Failure text_error(std::string_view message, std::size_t offset, std::string_view reason) {
  Outcome<PyObject*> type = text_error_type();
  if (!type) {
    return std::move(type).error();
  }
  const OwnedRef text = OwnedRef::steal(
      PyUnicode_FromStringAndSize(message.data(), static_cast<Py_ssize_t>(message.size())));
  if (!text) {
    return Failure::fetch();
  }
  // The class is called with the message alone; offset and reason are set as attributes
  // afterwards.
  const OwnedRef error =
      OwnedRef::steal(PyObject_CallFunctionObjArgs(type.value(), text.get(), nullptr));
  if (!error) {
    return Failure::fetch();
  }
  Status<Failure> set =
      set_attribute(error.get(), "offset", OwnedRef::steal(PyLong_FromSize_t(offset)));
  // The reason is only set once the offset is, so the first failure is the one returned.
  if (set) {
    set = set_attribute(error.get(), "reason",
                        OwnedRef::steal(PyUnicode_FromStringAndSize(
                            reason.data(), static_cast<Py_ssize_t>(reason.size()))));
  }
  if (!set) {
    return std::move(set).error();
  }
  // The instance is raised and then fetched back, so the Failure carries this TextError.
  PyErr_SetObject(type.value(), error.get());
  return Failure::fetch();
}

Outcome<TextInput> convert_text_input(PyObject* object) {
  // A bytes object's own buffer is viewed without copying; the holder keeps the object alive, so
  // the view stays valid while the lock is released for the check.
  if (PyBytes_Check(object)) {
    char* data = nullptr;
    Py_ssize_t size = 0;
    if (PyBytes_AsStringAndSize(object, &data, &size) < 0) {
      return Failure::fetch();
    }
    return TextInput(OwnedRef::borrow(object),
                     std::string_view(data, static_cast<std::size_t>(size)), true);
  }
  if (!PyUnicode_Check(object)) {
    return type_mismatch(object, "str or bytes");
  }
  // Encoding fails on a lone surrogate; surrogate_error turns that failure into TextError.
  OwnedRef bytes = OwnedRef::steal(PyUnicode_AsUTF8String(object));
  if (!bytes) {
    return surrogate_error();
  }
  char* data = nullptr;
  Py_ssize_t size = 0;
  if (PyBytes_AsStringAndSize(bytes.get(), &data, &size) < 0) {
    return Failure::fetch();
  }
  // The encoded bytes object becomes the holder so the view stays valid; from_bytes is false, as
  // the encoder's output needs no UTF-8 check.
  return TextInput(std::move(bytes), std::string_view(data, static_cast<std::size_t>(size)), false);
}

}  // namespace morvex::binding
