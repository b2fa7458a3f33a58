// Failure: an error travelling back to the call gate, as a value.
#pragma once

#include <Python.h>

#include <string>
#include <string_view>
#include <variant>

#include "binding/base/owned_ref.hpp"
#include "core/base/error.hpp"
#include "core/base/result.hpp"

namespace morvex::binding {

// One of: an exception the interpreter raised (fetched from its error
// indicator), a new exception of a given type and message, or an error of the
// native core (fatal, or out of memory).
class Failure {
 public:
  // Takes the interpreter's pending exception, leaving the indicator clear.
  // With none pending this is a SystemError; a FatalException raised by Python
  // code is reported on standard error and resumed as a fatal error where the
  // module reports there (see fatal_report_place.hpp); a MemoryError without a
  // message gets "memory allocation failed".
  static Failure fetch();
  // Like fetch, after an interpreter call that failed to allocate `bytes`: a
  // MemoryError becomes "memory allocation of {bytes} bytes failed".
  static Failure fetch_allocation(ByteCount bytes);
  // `type` is a borrowed reference to a built-in exception type.
  static Failure raise_new(PyObject* type, std::string message);
  // An error of the core; one of kind kInterrupted takes the exception that
  // the signal handler left pending, as fetch does.
  static Failure from_core(Error error);
  // A FatalException fetched from Python code; its report is already written.
  static Failure resumed_fatal(std::string message);

  // For a conversion of `parameter` that failed with exactly TypeError: a new
  // TypeError whose message is prefixed with "argument '{parameter}': ".
  // Every other failure is returned unchanged.
  Failure relabelled(std::string_view parameter) &&;

  // Sets the interpreter's error indicator from this failure: a fatal error
  // of the core is reported where the module reports (see
  // fatal_report_place.hpp).
  void raise() &&;

 private:
  struct Pending {
    OwnedRef type;
    OwnedRef value;
    OwnedRef traceback;
  };
  struct New {
    PyObject* type;
    std::string message;
  };
  struct Core {
    Error error;
    bool reported;
  };

  explicit Failure(Pending pending) : state_(std::move(pending)) {}
  explicit Failure(New fresh) : state_(std::move(fresh)) {}
  explicit Failure(Core core) : state_(std::move(core)) {}

  std::variant<Pending, New, Core> state_;
};

template <class T>
using Outcome = Result<T, Failure>;

// A core result as an outcome of the binding.
template <class T>
Outcome<T> lift(Result<T> result) {
  if (!result) {
    return Failure::from_core(std::move(result).error());
  }
  return std::move(result).value();
}

inline Status<Failure> lift(Status<> status) {
  if (!status) {
    return Failure::from_core(std::move(status).error());
  }
  return {};
}

}  // namespace morvex::binding
