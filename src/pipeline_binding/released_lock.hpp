// The interpreter lock given up for a stretch of native work, and taken back however it ends.
#pragma once

#include <Python.h>

#include "binding/base/interpreter_lock.hpp"
#include "core/output/blocking_hook.hpp"

namespace morvex::binding {

// Gives up the interpreter lock for its lifetime: other Python threads run
// meanwhile. Nothing may touch a Python object while it lives; an exception
// unwinding through it takes the lock back before the call gate needs it. A
// thread that ends it while the interpreter exits never gets the lock back
// (see take_interpreter_lock_back).
//
// As the hook of output written meanwhile, it takes the lock back only when a
// signal cuts a write or its wait short, to run the signal handlers as
// os.write does: one that raises (KeyboardInterrupt) ends the output, and the
// call raises what it raised. The lock stays given up around each write.
class [[nodiscard]] ReleasedInterpreterLock final : public BlockingHook {
 public:
  ReleasedInterpreterLock() : saved_(PyEval_SaveThread()) {}
  ReleasedInterpreterLock(const ReleasedInterpreterLock&) = delete;
  ReleasedInterpreterLock& operator=(const ReleasedInterpreterLock&) = delete;
  ~ReleasedInterpreterLock() { take_interpreter_lock_back(saved_); }

  bool before_blocking() noexcept override { return true; }
  void after_blocking() noexcept override {}
  bool go_on_after_signal() noexcept override { return run_signal_handlers_meanwhile(saved_); }

 private:
  PyThreadState* saved_;
};

}  // namespace morvex::binding
