// Giving up the interpreter lock while native output may block.
#pragma once

#include <Python.h>

#include "core/output/blocking_hook.hpp"

namespace morvex::binding {

// Gives up the interpreter lock while output waits on the system, as the
// interpreter's own os.write does: the thread that drains a pipe on the
// module's output (a capture of file descriptor 1 by a thread of the same
// process) needs the lock to run. Nothing touches a Python object meanwhile.
// One object serves one thread and one call; it is not reentrant.
class InterpreterLockRelease final : public BlockingHook {
 public:
  void before_blocking() noexcept override { saved_ = PyEval_SaveThread(); }
  void after_blocking() noexcept override { PyEval_RestoreThread(saved_); }

 private:
  PyThreadState* saved_ = nullptr;
};

}  // namespace morvex::binding
