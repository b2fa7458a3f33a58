// Instances of the module's classes: allocation, release and the receiver check.
#pragma once

#include <Python.h>

#include <string_view>

#include "binding/base/owned_ref.hpp"
#include "binding/errors/failure.hpp"

namespace morvex::binding {

// A Python object that holds one native record after its header. Python
// subclasses only append to the layout, so the record stays where it is.
template <class Record>
struct Instance {
  PyObject_HEAD Record record;
};

// Creates a class from `spec`. Returns a new reference to the type.
Outcome<OwnedRef> create_class(PyType_Spec* spec);

// A new, zeroed instance of `type` (borrowed; the class called, or a subclass
// of it) from its tp_alloc slot, or PyType_GenericAlloc when it has none.
Outcome<OwnedRef> allocate_instance(PyTypeObject* type);

// Frees the memory of `self` through the tp_free slot of its own type and
// drops the reference the instance held on that type. The record must have
// been destroyed already.
void free_instance(PyObject* self);

// `self` must be an instance of `type` or of a subclass; otherwise the
// TypeError "'{T}' object cannot be converted to '{target}'".
Status<Failure> check_receiver(PyObject* self, PyObject* type, std::string_view target);

// Builds the record of a new instance of `type` from `record`.
template <class Record>
Outcome<OwnedRef> make_instance(PyTypeObject* type, Record&& record) {
  MORVEX_ASSIGN_OR_RETURN(OwnedRef object, allocate_instance(type));
  new (&reinterpret_cast<Instance<Record>*>(object.get())->record) Record(std::move(record));
  return object;
}

template <class Record>
const Record& record_of(PyObject* self) {
  return reinterpret_cast<Instance<Record>*>(self)->record;
}

// The tp_dealloc slot of a class holding `Record`.
template <class Record>
void deallocate_instance(PyObject* self) {
  reinterpret_cast<Instance<Record>*>(self)->record.~Record();
  free_instance(self);
}

}  // namespace morvex::binding
