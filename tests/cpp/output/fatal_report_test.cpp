// Tests of the reports of fatal errors on standard error.
#include "core/output/fatal_report.hpp"

#include <gtest/gtest.h>
#if defined(_WIN32)
#include <io.h>
#include <stdlib.h>
#else
#include <stdlib.h>
#include <unistd.h>
#endif

#include <string>
#include <vector>

#include "core/platform/system.hpp"
#include "support/captured_fd.hpp"

namespace morvex {
namespace {

#if defined(_WIN32)
int duplicate(int fd) { return _dup(fd); }
void duplicate_onto(int fd, int onto) { _dup2(fd, onto); }
void close_fd(int fd) { _close(fd); }
void set_backtrace_setting(const char* value) { _putenv_s("MORVEX_BACKTRACE", value); }
#else
int duplicate(int fd) { return ::dup(fd); }
void duplicate_onto(int fd, int onto) { ::dup2(fd, onto); }
void close_fd(int fd) { ::close(fd); }
void set_backtrace_setting(const char* value) { ::setenv("MORVEX_BACKTRACE", value, 1); }
#endif

// The process's standard error sent to a captured file while the object lives.
class CapturedStandardError {
 public:
  CapturedStandardError() : saved_(duplicate(2)) { duplicate_onto(capture_.fd(), 2); }
  CapturedStandardError(const CapturedStandardError&) = delete;
  CapturedStandardError& operator=(const CapturedStandardError&) = delete;
  ~CapturedStandardError() {
    duplicate_onto(saved_, 2);
    close_fd(saved_);
  }

  std::vector<std::string> lines() const { return test_support::split_lines(capture_.contents()); }

 private:
  test_support::CapturedFd capture_;
  int saved_;
};

// Counts the calls around each write.
class CountingHook final : public BlockingHook {
 public:
  // Says stop, which a report does not heed.
  bool before_blocking() noexcept override {
    ++before;
    return false;
  }
  void after_blocking() noexcept override { ++after; }
  bool go_on_after_signal() noexcept override { return true; }

  int before = 0;
  int after = 0;
};

TEST(FatalReportTest, WritesALineWholeAndTellsTheHookAroundIt) {
  CountingHook hook;
  CapturedStandardError captured;
  write_error_line("morvex: a line of its own", &hook);
  write_error_line("and another", nullptr);
  EXPECT_EQ(captured.lines(),
            (std::vector<std::string>{"morvex: a line of its own", "and another"}));
  EXPECT_EQ(hook.before, 1);
  EXPECT_EQ(hook.after, 1);
}

// The text for a caller that reports elsewhere is the report's line, without
// its prefix and its line feed, whatever the backtrace setting.
TEST(FatalReportTest, TheReportsTextIsItsLineAlone) {
  const std::string thread =
      current_thread_name().empty() ? std::string("<unnamed>") : current_thread_name();
  const Error error = Error::fatal("the check failed", SourcePosition{"src/core/y.cpp", 3, 14});
  for (const char* setting : {"0", "1"}) {
    set_backtrace_setting(setting);
    EXPECT_EQ(fatal_report_text(error),
              "thread '" + thread + "' failed at src/core/y.cpp:3:14: the check failed");
  }
  set_backtrace_setting("");
}

// One test, since the hint is given once per process: by the first report
// written without the call stack.
TEST(FatalReportTest, NamesTheThreadAndThePlaceAndHintsAtTheCallStackOnce) {
  const std::string thread =
      current_thread_name().empty() ? std::string("<unnamed>") : current_thread_name();
  const Error error = Error::fatal("the check failed", SourcePosition{"src/core/x.cpp", 12, 7});
  const std::string report =
      "morvex: thread '" + thread + "' failed at src/core/x.cpp:12:7: the check failed";
  const std::string hint =
      "note: set MORVEX_BACKTRACE=1 to print the native call stack of fatal errors";

  set_backtrace_setting("0");
  CapturedStandardError without_stack;
  report_fatal_error(error, nullptr);
  report_fatal_error(error, nullptr);
  if (native_backtrace_available()) {
    EXPECT_EQ(without_stack.lines(), (std::vector<std::string>{report, hint, report}));
  } else {
    EXPECT_EQ(without_stack.lines(), (std::vector<std::string>{report, report}));
  }

  set_backtrace_setting("1");
  CapturedStandardError with_stack;
  report_fatal_error(error, nullptr);
  const std::vector<std::string> lines = with_stack.lines();
  set_backtrace_setting("");
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], report);
  // The frames follow where the build can write them; the hint never does.
  EXPECT_EQ(lines.size() > 1, native_backtrace_available());
  for (const std::string& line : lines) {
    EXPECT_NE(line, hint);
  }
}

}  // namespace
}  // namespace morvex
