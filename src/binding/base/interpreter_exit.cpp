// The exit watch: one atexit callback, and the threads it stops short of the lock.
#include "binding/base/interpreter_exit.hpp"

#include <atomic>
#include <chrono>
#include <thread>

namespace morvex::binding {

namespace {

// The thread that runs the interpreter's exit, set by the atexit callback:
// from then on every other thread that comes back from a blocking stretch
// waits for the process to end instead of taking the lock back. The exiting
// thread itself goes on (later atexit callbacks may still call the module).
std::atomic<PyThreadState*> g_exiting_thread{nullptr};

// The threads that looked at g_exiting_thread before it was set and have not
// yet got the lock back. The callback lets them take it before it returns, so
// that none still waits for the lock when the shutdown begins. (Both atomics
// are sequentially consistent: a thread and the callback each write one and
// then read the other, and at least one of them must see the other's write.)
std::atomic<int> g_returning{0};

[[noreturn]] void wait_for_the_process_to_end() noexcept {
  for (;;) {
    std::this_thread::sleep_for(std::chrono::hours(1));
  }
}

PyObject* note_interpreter_exit(PyObject* /*self*/, PyObject* /*unused*/) noexcept {
  g_exiting_thread.store(PyThreadState_Get());
  if (g_returning.load() != 0) {
    PyThreadState* self = PyEval_SaveThread();
    while (g_returning.load() != 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    PyEval_RestoreThread(self);
  }
  Py_RETURN_NONE;
}

PyMethodDef kNoteInterpreterExit = {
    "_note_interpreter_exit",
    note_interpreter_exit,
    METH_NOARGS,
    nullptr,
};

}  // namespace

Status<Failure> watch_interpreter_exit() {
  const OwnedRef callback =
      OwnedRef::steal(PyCFunction_NewEx(&kNoteInterpreterExit, nullptr, nullptr));
  if (!callback) {
    return Failure::fetch();
  }
  const OwnedRef atexit = OwnedRef::steal(PyImport_ImportModule("atexit"));
  if (!atexit) {
    return Failure::fetch();
  }
  const OwnedRef registered =
      OwnedRef::steal(PyObject_CallMethod(atexit.get(), "register", "O", callback.get()));
  if (!registered) {
    return Failure::fetch();
  }
  return {};
}

void take_interpreter_lock_back(PyThreadState* saved) noexcept {
  g_returning.fetch_add(1);
  PyThreadState* const exiting = g_exiting_thread.load();
  if (exiting != nullptr && exiting != saved) {
    g_returning.fetch_sub(1);
    wait_for_the_process_to_end();
  }
  try {
    PyEval_RestoreThread(saved);
  } catch (...) {
    // Only a forced unwind gets here (the interpreter throws nothing else),
    // when this module's callback never ran: removed by atexit._clear(), or
    // registered once the exit had begun. With GCC's C++ runtime the unwind
    // stops here (with LLVM's it never gets this far: see the header);
    // leaving this handler would resume it (or, with it caught and not
    // rethrown, abort): the thread never leaves it.
    wait_for_the_process_to_end();
  }
  g_returning.fetch_sub(1);
}

}  // namespace morvex::binding
