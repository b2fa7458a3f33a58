// Tests of the system's descriptions of error numbers.
#include "core/output/error_text.hpp"

#include <gtest/gtest.h>

#include <cerrno>

namespace morvex {
namespace {

// The texts that the module's messages show for the failures users meet.
TEST(ErrorTextTest, DescribesTheCommonWriteFailures) {
  EXPECT_EQ(describe_errno(EBADF), "Bad file descriptor");
  EXPECT_EQ(describe_errno(ENOSPC), "No space left on device");
}

TEST(ErrorTextTest, AnUnknownNumberStillGetsAText) { EXPECT_FALSE(describe_errno(987654).empty()); }

}  // namespace
}  // namespace morvex
