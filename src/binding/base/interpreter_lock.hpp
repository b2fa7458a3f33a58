// Giving up the interpreter lock while native output may block.
#pragma once

#include <Python.h>

#include "binding/base/interpreter_exit.hpp"
#include "core/output/blocking_hook.hpp"

namespace morvex::binding {

// Runs the signal handlers of the interpreter whose lock `saved` gave up, and
// gives the lock up again into `saved`: for a wait that a signal cut short.
// Returns whether none raised; what one raised stays set, for the call gate.
// Handlers run in the main thread only; elsewhere this returns true at once.
inline bool run_signal_handlers_meanwhile(PyThreadState*& saved) noexcept {
  take_interpreter_lock_back(saved);
  const bool go_on = PyErr_CheckSignals() == 0;
  saved = PyEval_SaveThread();
  return go_on;
}

// What becomes of a signal's Python handler while output waits.
enum class SignalHandlers {
  // Run before each wait and whenever a signal cuts one short, as os.write
  // runs them: an exception from one (KeyboardInterrupt) ends the output, and
  // the call raises it. For the diagnostic lines of a call.
  kRun,
  // Left for the interpreter to run after the call. For the report of a fatal
  // error, which nothing may cut short.
  kDefer,
};

// Gives up the interpreter lock while output waits on the system, as the
// interpreter's own os.write does: the thread that drains a pipe on the
// module's output (a capture of file descriptor 1 by a thread of the same
// process) needs the lock to run. Nothing touches a Python object meanwhile.
// One object serves one thread and one call; it is not reentrant.
class InterpreterLockRelease final : public BlockingHook {
 public:
  explicit InterpreterLockRelease(SignalHandlers handlers) : handlers_(handlers) {}

  bool before_blocking() noexcept override {
    const bool go_on = run_signal_handlers();
    saved_ = PyEval_SaveThread();
    return go_on;
  }
  void after_blocking() noexcept override { take_interpreter_lock_back(saved_); }
  bool go_on_after_signal() noexcept override {
    return handlers_ == SignalHandlers::kDefer || run_signal_handlers_meanwhile(saved_);
  }

 private:
  // Handlers run in the main thread only; elsewhere PyErr_CheckSignals
  // returns at once. An exception a handler raises stays set, for the call
  // gate to raise.
  bool run_signal_handlers() const {
    return handlers_ == SignalHandlers::kDefer || PyErr_CheckSignals() == 0;
  }

  SignalHandlers handlers_;
  PyThreadState* saved_ = nullptr;
};

}  // namespace morvex::binding
