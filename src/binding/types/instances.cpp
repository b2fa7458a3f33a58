// Instances of the module's classes: allocation, release and the receiver check.
#include "binding/types/instances.hpp"

#include "binding/conversions/arguments.hpp"

namespace morvex::binding {

namespace {

// Ends the text signature block at the start of a doc string.
constexpr std::string_view kSignatureEnd = "\n--\n\n";

}  // namespace

Outcome<OwnedRef> create_class(PyType_Spec* spec, const char* doc) {
  OwnedRef type = OwnedRef::steal(PyType_FromSpec(spec));
  if (!type) {
    return Failure::fetch();
  }
  // The body of each class's doc begins with a signature block of its own.
  // Some interpreters (3.9) strip a signature block twice on the way to
  // __doc__, losing the body's first line; setting __doc__ keeps it whole.
  const std::string_view full(doc);
  const std::size_t body = full.find(kSignatureEnd);
  if (body != std::string_view::npos) {
    OwnedRef text = OwnedRef::steal(PyUnicode_FromString(doc + body + kSignatureEnd.size()));
    if (!text || PyObject_SetAttrString(type.get(), "__doc__", text.get()) < 0) {
      return Failure::fetch();
    }
  }
  return type;
}

Outcome<OwnedRef> allocate_instance(PyTypeObject* type) {
  auto alloc = reinterpret_cast<allocfunc>(PyType_GetSlot(type, Py_tp_alloc));
  if (alloc == nullptr) {
    alloc = PyType_GenericAlloc;
  }
  OwnedRef object = OwnedRef::steal(alloc(type, 0));
  if (!object) {
    return Failure::fetch();
  }
  return object;
}

void free_instance(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  // Instances of heap types own a reference to their type.
  OwnedRef type_reference = OwnedRef::steal(reinterpret_cast<PyObject*>(type));
  auto free_memory = reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free));
  free_memory(self);
}

Status<Failure> check_receiver(PyObject* self, PyObject* type, std::string_view target) {
  if (PyType_IsSubtype(Py_TYPE(self), reinterpret_cast<PyTypeObject*>(type))) {
    return {};
  }
  return type_mismatch(self, target);
}

}  // namespace morvex::binding
