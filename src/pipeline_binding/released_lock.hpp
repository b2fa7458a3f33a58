// The interpreter lock given up for a stretch of native work, and taken back however it ends.
#pragma once

#include <Python.h>

namespace morvex::binding {

// Gives up the interpreter lock for its lifetime: other Python threads run
// meanwhile. Nothing may touch a Python object while it lives; an exception
// unwinding through it takes the lock back before the call gate needs it.
class [[nodiscard]] ReleasedInterpreterLock {
 public:
  ReleasedInterpreterLock() : saved_(PyEval_SaveThread()) {}
  ReleasedInterpreterLock(const ReleasedInterpreterLock&) = delete;
  ReleasedInterpreterLock& operator=(const ReleasedInterpreterLock&) = delete;
  ~ReleasedInterpreterLock() { PyEval_RestoreThread(saved_); }

 private:
  PyThreadState* saved_;
};

}  // namespace morvex::binding
