// Tests of which descriptors take writes without waiting for a reader.
#include "core/output/fd_kind.hpp"

#include <gtest/gtest.h>

#include "support/captured_fd.hpp"
#include "support/descriptors.hpp"

namespace morvex {
namespace {

using test_support::close_descriptor;

TEST(FdKindTest, AFileAndTheNullDeviceNeverWait) {
  const test_support::CapturedFd file;
  EXPECT_TRUE(writes_never_wait_for_a_reader(file.fd()));
  const int null_fd = test_support::open_null_device(true);
  ASSERT_GE(null_fd, 0);
  EXPECT_TRUE(writes_never_wait_for_a_reader(null_fd));
  close_descriptor(null_fd);
}

TEST(FdKindTest, APipeAndAClosedDescriptorMayWait) {
  const test_support::Pipe pipe = test_support::open_pipe(4096);
  EXPECT_FALSE(writes_never_wait_for_a_reader(pipe.write_fd));
  close_descriptor(pipe.read_fd);
  close_descriptor(pipe.write_fd);
  // Closed now: nothing can be told of it.
  EXPECT_FALSE(writes_never_wait_for_a_reader(pipe.write_fd));
}

}  // namespace
}  // namespace morvex
