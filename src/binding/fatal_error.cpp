// The FatalException type and the report of a fatal error on standard error.
#include "binding/fatal_error.hpp"

#include <pthread.h>
#include <unistd.h>

// musl has no execinfo.h: there the report goes without a native call stack,
// and without the hint that offers one.
#if __has_include(<execinfo.h>)
#include <execinfo.h>
#define MORVEX_NATIVE_BACKTRACE 1
#else
#define MORVEX_NATIVE_BACKTRACE 0
#endif

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "binding/messages.hpp"
#include "core/fd_write.hpp"

namespace morvex::binding {

namespace {

// Process-wide: created once, under the interpreter lock, and never released.
PyObject* g_fatal_exception_type = nullptr;
std::atomic<bool> g_fatal_reported{false};

std::string current_thread_name() {
  char name[64] = {};
  if (pthread_getname_np(pthread_self(), name, sizeof name) != 0 || name[0] == '\0') {
    return "<unnamed>";
  }
  return name;
}

constexpr bool kNativeBacktrace = MORVEX_NATIVE_BACKTRACE;

bool backtrace_requested() {
  const char* setting = std::getenv("MORVEX_BACKTRACE");
  return setting != nullptr && setting[0] != '\0' && std::string_view(setting) != "0";
}

void write_native_backtrace() {
#if MORVEX_NATIVE_BACKTRACE
  void* frames[64];
  const int count = backtrace(frames, 64);
  backtrace_symbols_fd(frames, count, STDERR_FILENO);
#endif
}

}  // namespace

PyObject* fatal_exception_type() {
  if (g_fatal_exception_type == nullptr) {
    g_fatal_exception_type =
        PyErr_NewExceptionWithDoc("native_runtime.FatalException", messages::kFatalExceptionDoc,
                                  PyExc_BaseException, nullptr);
  }
  return g_fatal_exception_type;
}

PyObject* fatal_exception_type_if_created() { return g_fatal_exception_type; }

void write_standard_error_line(std::string_view line) {
  std::fflush(stderr);
  std::string text(line);
  text.push_back('\n');
  // Nowhere is left to report a failure of the error report itself.
  write_all(STDERR_FILENO, text);
}

void report_fatal_error(const Error& error) {
  const SourcePosition& where = error.where();
  write_standard_error_line(messages::fatal_diagnostic(current_thread_name(), error.message(),
                                                       where.file, where.line, where.column));
  if (!kNativeBacktrace) {
    return;
  }
  if (backtrace_requested()) {
    write_native_backtrace();
  } else if (!g_fatal_reported.exchange(true)) {
    write_standard_error_line(messages::kBacktraceHint);
  }
}

}  // namespace morvex::binding
