// The FatalException type and the report of a fatal error on standard error.
#include "binding/errors/fatal_exception.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "binding/base/interpreter_lock.hpp"
#include "binding/errors/messages.hpp"
#include "core/output/fd_write.hpp"
#include "core/output/stream_lock.hpp"
#include "core/process/native_backtrace.hpp"
#include "core/process/thread_name.hpp"

namespace morvex::binding {

namespace {

// Process-wide: created once, under the interpreter lock, and never released.
PyObject* g_fatal_exception_type = nullptr;
std::atomic<bool> g_fatal_reported{false};

// The process's standard error.
constexpr int kStandardError = 2;

std::string thread_name_for_report() {
  std::string name = current_thread_name();
  return name.empty() ? "<unnamed>" : name;
}

bool backtrace_requested() {
  const char* setting = std::getenv("MORVEX_BACKTRACE");
  return setting != nullptr && setting[0] != '\0' && std::string_view(setting) != "0";
}

// Writes `text` whole to the process's standard error, then the native call
// stack when `with_backtrace`, under the C stream's lock so that a report from
// another thread never cuts into it. The interpreter lock is given up
// meanwhile: a thread of this process may be what drains standard error.
void write_standard_error(std::string_view text, bool with_backtrace) {
  InterpreterLockRelease lock_release;
  const BlockingRegion blocking(&lock_release);
  const StreamLock lock(stderr);
  std::fflush(stderr);
  // Nowhere is left to report a failure of the error report itself.
  write_all(kStandardError, text);
  if (with_backtrace) {
    write_native_backtrace(kStandardError);
  }
}

}  // namespace

PyObject* fatal_exception_type() {
  if (g_fatal_exception_type == nullptr) {
    PyObject* created =
        PyErr_NewExceptionWithDoc("native_runtime.FatalException", messages::kFatalExceptionDoc,
                                  PyExc_BaseException, nullptr);
    // Creating a class can run Python code (a collection's finalizers), and
    // with it another thread that creates the type first: theirs is kept, so
    // that the process has one FatalException.
    if (g_fatal_exception_type == nullptr) {
      g_fatal_exception_type = created;
    } else if (created == nullptr) {
      PyErr_Clear();
    } else {
      Py_DECREF(created);
    }
  }
  return g_fatal_exception_type;
}

PyObject* fatal_exception_type_if_created() { return g_fatal_exception_type; }

void write_standard_error_line(std::string_view line) {
  std::string text(line);
  text.push_back('\n');
  write_standard_error(text, false);
}

void report_fatal_error(const Error& error) {
  const SourcePosition& where = error.where();
  std::string report = messages::fatal_diagnostic(thread_name_for_report(), error.message(),
                                                  where.file, where.line, where.column);
  report.push_back('\n');
  // Without a native call stack to offer, neither the stack nor the hint.
  const bool backtrace_available = native_backtrace_available();
  const bool with_backtrace = backtrace_available && backtrace_requested();
  // Decided before anything is written, and written in the same write as the
  // report: while one thread waits on standard error another may report too,
  // and the hint still comes once, right after the first report to claim it.
  if (backtrace_available && !with_backtrace && !g_fatal_reported.exchange(true)) {
    report.append(messages::kBacktraceHint).push_back('\n');
  }
  write_standard_error(report, with_backtrace);
}

}  // namespace morvex::binding
