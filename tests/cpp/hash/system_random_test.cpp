// Tests of the system's random source: every byte asked for is drawn.
#include "core/hash/system_random.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <vector>

namespace morvex {
namespace {

// Sizes around the limits of the sources: getentropy's 256 bytes a call, and
// a size that takes a source several reads.
class SystemRandomSizeTest : public ::testing::TestWithParam<std::size_t> {};

TEST_P(SystemRandomSizeTest, FillsEveryByte) {
  const std::size_t size = GetParam();
  // Two draws into buffers that start alike: a byte that the source left
  // alone stays equal in both, where random bytes agree one time in 256.
  std::vector<unsigned char> first(size, 0xa5);
  std::vector<unsigned char> second(size, 0xa5);
  ASSERT_TRUE(fill_from_system_random(first.data(), size));
  ASSERT_TRUE(fill_from_system_random(second.data(), size));
  std::size_t equal = 0;
  for (std::size_t k = 0; k < size; ++k) {
    equal += first[k] == second[k] ? 1 : 0;
  }
  EXPECT_LE(equal, size / 32 + 3) << "of " << size;
}

INSTANTIATE_TEST_SUITE_P(Sizes, SystemRandomSizeTest,
                         ::testing::Values(std::size_t{16}, std::size_t{255}, std::size_t{257},
                                           std::size_t{70000}));

TEST(SystemRandomTest, NothingAskedIsNothingDrawn) {
  unsigned char untouched = 0x5a;
  ASSERT_TRUE(fill_from_system_random(&untouched, 0));
  EXPECT_EQ(untouched, 0x5a);
}

// Linux gives every process random bytes at its start, read alike by every
// library of the process; other systems give none.
TEST(SystemRandomTest, TheProcessStartBytesAreTheSameAtEveryRead) {
  std::array<unsigned char, kProcessStartRandomSize> first{};
  std::array<unsigned char, kProcessStartRandomSize> second{};
#if defined(__linux__)
  ASSERT_TRUE(copy_process_start_random(first.data()));
  ASSERT_TRUE(copy_process_start_random(second.data()));
  EXPECT_EQ(first, second);
  EXPECT_NE(first, (std::array<unsigned char, kProcessStartRandomSize>{}));
#else
  EXPECT_FALSE(copy_process_start_random(first.data()));
#endif
}

}  // namespace
}  // namespace morvex
