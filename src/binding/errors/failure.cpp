// Failure values: fetching, relabelling and raising them.
#include "binding/errors/failure.hpp"

#include "binding/base/interpreter_lock.hpp"
#include "binding/base/str_utf8.hpp"
#include "binding/errors/fatal_exception.hpp"
#include "binding/errors/fatal_report_place.hpp"
#include "binding/errors/messages.hpp"
#include "core/output/fatal_report.hpp"

namespace morvex::binding {

namespace {

// A new str from UTF-8 text that we built ourselves; never fails on bad bytes.
OwnedRef text_object(std::string_view text) {
  return OwnedRef::steal(
      PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace"));
}

// The message of a FatalException fetched from Python: the value itself when
// it was set from a bare message, else the exception's single text argument.
std::string resumed_fatal_message(PyObject* value) {
  if (std::optional<std::string> message = utf8_copy(value)) {
    return *std::move(message);
  }
  if (value != nullptr && PyExceptionInstance_Check(value)) {
    OwnedRef args = OwnedRef::steal(PyObject_GetAttrString(value, "args"));
    if (args && PyTuple_Check(args.get()) && PyTuple_Size(args.get()) == 1) {
      if (std::optional<std::string> message = utf8_copy(PyTuple_GetItem(args.get(), 0))) {
        return *std::move(message);
      }
    }
    PyErr_Clear();
  }
  return messages::kResumedFatalWithoutMessage;
}

// Whether the exception `type`, `value` is a plain MemoryError whose message
// is empty, as the interpreter raises when one of its allocations fails.
bool is_memory_error_without_message(PyObject* type, PyObject* value) {
  if (type != PyExc_MemoryError) {
    return false;
  }
  if (value == nullptr || value == Py_None) {
    return true;
  }
  OwnedRef text = OwnedRef::steal(PyObject_Str(value));
  if (!text) {
    PyErr_Clear();
    return false;
  }
  return PyUnicode_GetLength(text.get()) == 0;
}

}  // namespace

Failure Failure::fetch_allocation(ByteCount bytes) {
  if (PyErr_ExceptionMatches(PyExc_MemoryError)) {
    PyErr_Clear();
    return from_core(allocation_failed(bytes));
  }
  return fetch();
}

Failure Failure::fetch() {
  PyObject* type = nullptr;
  PyObject* value = nullptr;
  PyObject* traceback = nullptr;
  PyErr_Fetch(&type, &value, &traceback);
  Pending pending{OwnedRef::steal(type), OwnedRef::steal(value), OwnedRef::steal(traceback)};
  if (!pending.type) {
    return raise_new(PyExc_SystemError, messages::kNoExceptionSet);
  }
  if (is_memory_error_without_message(pending.type.get(), pending.value.get())) {
    return from_core(Error::out_of_memory(messages::kUnknownAllocationSize));
  }
  PyObject* fatal_type = fatal_exception_type_if_created();
  if (fatal_type != nullptr && fatal_report_place() == FatalReportPlace::kStandardError &&
      PyErr_GivenExceptionMatches(pending.type.get(), fatal_type)) {
    std::string message = resumed_fatal_message(pending.value.get());
    // The interpreter lock is given up while the core writes: a thread of
    // this process may be what drains standard error.
    InterpreterLockRelease lock_release(SignalHandlers::kDefer);
    write_error_line(messages::kResumedFatalBanner, &lock_release);
    write_error_line(messages::kPythonStackBanner, &lock_release);
    PyErr_Restore(pending.type.release(), pending.value.release(), pending.traceback.release());
    PyErr_PrintEx(0);
    return resumed_fatal(std::move(message));
  }
  return Failure(std::move(pending));
}

Failure Failure::raise_new(PyObject* type, std::string message) {
  return Failure(New{type, std::move(message)});
}

Failure Failure::from_core(Error error) {
  // The output stopped because a signal handler raised: what it raised is
  // what the call raises.
  if (error.kind() == ErrorKind::kInterrupted) {
    return fetch();
  }
  return Failure(Core{std::move(error), false});
}

Failure Failure::resumed_fatal(std::string message) {
  return Failure(Core{Error::fatal(std::move(message)), true});
}

Failure Failure::relabelled(std::string_view parameter) && {
  if (auto* fresh = std::get_if<New>(&state_); fresh != nullptr && fresh->type == PyExc_TypeError) {
    fresh->message.insert(0, messages::argument_prefix(parameter));
    return std::move(*this);
  }
  auto* pending = std::get_if<Pending>(&state_);
  if (pending == nullptr || pending->type.get() != PyExc_TypeError) {
    return std::move(*this);
  }
  PyObject* type = pending->type.release();
  PyObject* value = pending->value.release();
  PyObject* traceback = pending->traceback.release();
  PyErr_NormalizeException(&type, &value, &traceback);
  Pending original{OwnedRef::steal(type), OwnedRef::steal(value), OwnedRef::steal(traceback)};

  // Should building the replacement fail, the original error is the better report.
  OwnedRef original_text = OwnedRef::steal(PyObject_Str(original.value.get()));
  const std::optional<std::string> original_message = utf8_copy(original_text.get());
  if (!original_message) {
    PyErr_Clear();
    return Failure(std::move(original));
  }
  OwnedRef replacement = OwnedRef::steal(PyObject_CallFunctionObjArgs(
      PyExc_TypeError, text_object(messages::argument_prefix(parameter) + *original_message).get(),
      nullptr));
  if (!replacement) {
    PyErr_Clear();
    return Failure(std::move(original));
  }
  if (PyObject* cause = PyException_GetCause(original.value.get()); cause != nullptr) {
    PyException_SetCause(replacement.get(), cause);  // Steals the new reference.
  }
  return Failure(Pending{OwnedRef::borrow(PyExc_TypeError), std::move(replacement), OwnedRef()});
}

void Failure::raise() && {
  if (auto* pending = std::get_if<Pending>(&state_)) {
    PyErr_Restore(pending->type.release(), pending->value.release(), pending->traceback.release());
    return;
  }
  if (auto* fresh = std::get_if<New>(&state_)) {
    OwnedRef message = text_object(fresh->message);
    if (message) {
      PyErr_SetObject(fresh->type, message.get());
    }
    return;
  }
  auto& core = std::get<Core>(state_);
  OwnedRef message = text_object(core.error.message());
  if (!message) {
    return;
  }
  if (core.error.kind() == ErrorKind::kOutOfMemory) {
    PyErr_SetObject(PyExc_MemoryError, message.get());
    return;
  }
  if (fatal_report_place() == FatalReportPlace::kException) {
    message = text_object(fatal_report_text(core.error));
    if (!message) {
      return;
    }
  } else if (!core.reported) {
    InterpreterLockRelease lock_release(SignalHandlers::kDefer);
    report_fatal_error(core.error, &lock_release);
  }
  if (PyObject* fatal_type = fatal_exception_type(); fatal_type != nullptr) {
    PyErr_SetObject(fatal_type, message.get());
  }
}

}  // namespace morvex::binding
