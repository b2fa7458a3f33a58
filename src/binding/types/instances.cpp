// Instances of the module's classes: allocation, release and the receiver check.
#include "binding/types/instances.hpp"

#include "binding/conversions/arguments.hpp"

namespace morvex::binding {

Outcome<OwnedRef> create_class(PyType_Spec* spec) {
  OwnedRef type = OwnedRef::steal(PyType_FromSpec(spec));
  if (!type) {
    return Failure::fetch();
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
  // Nearly every receiver is of the class itself, told without walking its
  // method resolution order.
  const auto expected = reinterpret_cast<PyTypeObject*>(type);
  if (Py_TYPE(self) == expected || PyType_IsSubtype(Py_TYPE(self), expected)) {
    return {};
  }
  return type_mismatch(self, target);
}

}  // namespace morvex::binding
