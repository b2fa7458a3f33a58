// The call gate: every call from Python into the module passes through here.
#pragma once

#include <Python.h>

#include <exception>
#include <new>
#include <stdexcept>

#include "binding/base/owned_ref.hpp"
#include "binding/errors/failure.hpp"
#include "binding/errors/messages.hpp"

namespace morvex::binding {

// Runs `operation` (returning Outcome<OwnedRef>) and hands its result to the
// interpreter: a new reference, or null with the error indicator set. No C++
// exception crosses this boundary; an allocation the core could not meet
// becomes MemoryError.
template <class Operation>
PyObject* call_gate(Operation&& operation) noexcept {
  try {
    Outcome<OwnedRef> result = operation();
    if (result) {
      return std::move(result).value().release();
    }
    std::move(result).error().raise();
  } catch (const std::bad_alloc&) {
    PyErr_SetString(PyExc_MemoryError, messages::kUnknownAllocationSize);
  } catch (const std::length_error&) {
    PyErr_SetString(PyExc_MemoryError, messages::kUnknownAllocationSize);
  } catch (const std::exception& error) {
    Failure::from_core(Error::fatal(error.what())).raise();
  } catch (...) {
    Failure::from_core(Error::fatal(messages::kUnexpectedNativeException)).raise();
  }
  if (PyErr_Occurred() == nullptr) {
    PyErr_SetString(PyExc_SystemError, messages::kNoExceptionSet);
  }
  return nullptr;
}

}  // namespace morvex::binding
