// Tests of the native call stack written for reports of fatal errors.
#include "core/process/native_backtrace.hpp"

#include <gtest/gtest.h>

#include "support/captured_fd.hpp"

namespace morvex {
namespace {

TEST(NativeBacktraceTest, WritesFramesWhereAvailableAndNothingElsewhere) {
#if defined(__GLIBC__) || defined(__APPLE__)
  EXPECT_TRUE(native_backtrace_available());
#elif defined(_WIN32)
  EXPECT_FALSE(native_backtrace_available());
#endif
  test_support::CapturedFd capture;
  write_native_backtrace(capture.fd());
  const auto lines = test_support::split_lines(capture.contents());
  if (native_backtrace_available()) {
    // This test's frame and the test runner's below it, one a line.
    EXPECT_GE(lines.size(), 3u);
  } else {
    EXPECT_TRUE(lines.empty());
  }
}

}  // namespace
}  // namespace morvex
