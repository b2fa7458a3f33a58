// Threads on their way back to the interpreter lock while the interpreter exits.
#pragma once

#include <Python.h>

#include "binding/errors/failure.hpp"

namespace morvex::binding {

// Registers with atexit the callback that tells this module the interpreter
// is exiting. Each module calls it once, from its init function.
Status<Failure> watch_interpreter_exit();

// Takes the interpreter lock back after PyEval_SaveThread, or never returns.
//
// Once the interpreter has begun to shut down, a thread other than the one
// shutting it down never gets the lock back: before Python 3.14 the
// interpreter ends the thread with pthread_exit, which glibc carries out as a
// forced unwind of the thread's stack with the system's unwinder (libgcc_s).
// That unwind must not cross the module's frames: with GCC's C++ runtime it
// meets noexcept frames and std::terminate ends the process; with LLVM's,
// linked into the module with its own unwinder, the module's personality
// routine reads libgcc_s's unwind state as its own and the process dies by
// SIGSEGV. So a thread other than the exiting one that comes back here after
// the atexit callbacks have begun (which run before the shutdown marks the
// interpreter as finalizing) does not ask for the lock: it waits for the
// process to end, as the interpreter itself makes such threads wait from 3.14
// on. Nothing of the module's state is left half done (no lock of its own is
// held here), and nothing runs that needs the interpreter.
void take_interpreter_lock_back(PyThreadState* saved) noexcept;

}  // namespace morvex::binding
