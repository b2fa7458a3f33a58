// OwnedRef: the one owner of a new Python reference.
#pragma once

#include <Python.h>

#include <utility>

namespace morvex::binding {

// Owns exactly one strong reference (or none) and releases it when destroyed.
// Move-only. Borrowed references stay plain `PyObject*`.
class [[nodiscard]] OwnedRef {
 public:
  OwnedRef() = default;

  // Takes over `object`, a new reference (or null).
  static OwnedRef steal(PyObject* object) noexcept { return OwnedRef(object); }
  // Adds a reference to `object`, a borrowed reference (or null).
  static OwnedRef borrow(PyObject* object) noexcept {
    Py_XINCREF(object);
    return OwnedRef(object);
  }

  OwnedRef(OwnedRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  OwnedRef& operator=(OwnedRef&& other) noexcept {
    OwnedRef(std::move(other)).swap(*this);
    return *this;
  }
  OwnedRef(const OwnedRef&) = delete;
  OwnedRef& operator=(const OwnedRef&) = delete;
  ~OwnedRef() { Py_XDECREF(object_); }

  // Borrowed; stays owned by this object.
  PyObject* get() const noexcept { return object_; }
  explicit operator bool() const noexcept { return object_ != nullptr; }

  // Hands the reference to the caller: returns a new reference.
  [[nodiscard]] PyObject* release() noexcept { return std::exchange(object_, nullptr); }

  void swap(OwnedRef& other) noexcept { std::swap(object_, other.object_); }

 private:
  explicit OwnedRef(PyObject* object) noexcept : object_(object) {}

  PyObject* object_ = nullptr;
};

}  // namespace morvex::binding
