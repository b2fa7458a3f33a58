// Reports of fatal errors on the process's standard error.
#include "core/output/fatal_report.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/platform/system.hpp"

namespace morvex {

namespace {

// The process's standard error.
constexpr int kStandardError = 2;

constexpr std::string_view kBacktraceHint =
    "note: set MORVEX_BACKTRACE=1 to print the native call stack of fatal errors\n";

// Whether the hint has been claimed by a report of this process.
std::atomic<bool> g_hint_given{false};

bool backtrace_requested() {
  const char* setting = std::getenv("MORVEX_BACKTRACE");
  return setting != nullptr && setting[0] != '\0' && std::string_view(setting) != "0";
}

// Writes `text`, then the native call stack when `with_backtrace`, under the
// C stream's lock. The caller's lock is given up first: a thread of this
// process may be what drains standard error.
void write_standard_error(std::string_view text, bool with_backtrace, BlockingHook* hook) {
  const BlockingRegion blocking(hook);
  const StreamLock lock(stderr);
  std::fflush(stderr);
  write_all(kStandardError, text);
  if (with_backtrace) {
    write_native_backtrace(kStandardError);
  }
}

}  // namespace

std::string fatal_report_text(const Error& error) {
  std::string thread = current_thread_name();
  if (thread.empty()) {
    thread = "<unnamed>";
  }
  const SourcePosition& where = error.where();
  return "thread '" + thread + "' failed at " + std::string(where.file) + ":" +
         std::to_string(where.line) + ":" + std::to_string(where.column) + ": " + error.message();
}

void write_error_line(std::string_view line, BlockingHook* hook) {
  std::string text(line);
  text.push_back('\n');
  write_standard_error(text, false, hook);
}

void report_fatal_error(const Error& error, BlockingHook* hook) {
  std::string report = "morvex: " + fatal_report_text(error) + "\n";
  // Without a native call stack to offer, neither the stack nor the hint.
  const bool backtrace_available = native_backtrace_available();
  const bool with_backtrace = backtrace_available && backtrace_requested();
  // Decided before anything is written, and written in the same write as the
  // report: while one thread waits on standard error another may report too,
  // and the hint still comes once, right after the first report to claim it.
  if (backtrace_available && !with_backtrace && !g_hint_given.exchange(true)) {
    report.append(kBacktraceHint);
  }
  write_standard_error(report, with_backtrace, hook);
}

}  // namespace morvex
