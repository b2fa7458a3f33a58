// Tests of padded storage: the padding is there and zeroed, growing keeps the bytes.
#include "core/base/padded_text.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

namespace morvex {
namespace {

std::string padding_of(PaddedText text) { return std::string(text.data() + text.size(), kPadding); }

TEST(PaddedTextTest, EmptyTextIsFollowedByZeros) {
  const PaddedText empty;
  EXPECT_EQ(empty.size(), 0u);
  EXPECT_EQ(padding_of(empty), std::string(kPadding, '\0'));
}

TEST(PaddedBufferTest, TextsViewTheBytesAndTheCapacityEndsInZeros) {
  PaddedBuffer buffer(5);
  std::memcpy(buffer.data(), "abcde", 5);
  EXPECT_EQ(buffer.text(1, 3), "bcd");
  EXPECT_EQ(buffer.text(0, 5), "abcde");
  EXPECT_EQ(padding_of(buffer.text(0, 5)), std::string(kPadding, '\0'));
}

TEST(PaddedBufferTest, GrowingKeepsTheBytesAndAtLeastDoubles) {
  PaddedBuffer buffer(4);
  std::memcpy(buffer.data(), "abcd", 4);
  buffer.grow(5);
  EXPECT_EQ(buffer.capacity(), 8u);
  EXPECT_EQ(buffer.text(0, 4), "abcd");
  // Large enough that the allocator maps it apart and may move it.
  buffer.grow(std::size_t{1} << 24);
  EXPECT_EQ(buffer.capacity(), std::size_t{1} << 24);
  EXPECT_EQ(buffer.text(0, 4), "abcd");
  EXPECT_EQ(padding_of(buffer.text(0, std::size_t{1} << 24)), std::string(kPadding, '\0'));
}

TEST(PaddedBufferTest, StartsWithoutStorageAndGrowsFromNothing) {
  PaddedBuffer buffer;
  EXPECT_EQ(buffer.capacity(), 0u);
  buffer.grow(3);
  std::memcpy(buffer.data(), "xyz", 3);
  EXPECT_EQ(buffer.text(0, 3), "xyz");
}

TEST(PaddedBufferTest, ShrinkingKeepsTheBytesAndZeroesTheNewPadding) {
  PaddedBuffer buffer(100);
  std::memset(buffer.data(), 'q', 100);
  buffer.shrink_to(10);
  EXPECT_EQ(buffer.capacity(), 10u);
  EXPECT_EQ(buffer.text(0, 10), std::string(10, 'q'));
  EXPECT_EQ(padding_of(buffer.text(0, 10)), std::string(kPadding, '\0'));
  buffer.shrink_to(20);
  EXPECT_EQ(buffer.capacity(), 10u);
}

// A request whose padding no size can count is an allocation failure that
// tells its size, and leaves the storage as it was.
TEST(PaddedBufferTest, ImpossibleGrowthThrowsItsSize) {
  PaddedBuffer buffer(2);
  std::memcpy(buffer.data(), "ok", 2);
  const std::size_t huge = std::numeric_limits<std::size_t>::max() - 1;
  try {
    buffer.grow(huge);
    ADD_FAILURE() << "grew to " << huge << " bytes";
  } catch (const AllocationFailure& failure) {
    EXPECT_EQ(failure.bytes(), ByteCount{huge} + kPadding);
  }
  EXPECT_EQ(buffer.capacity(), 2u);
  EXPECT_EQ(buffer.text(0, 2), "ok");
}

}  // namespace
}  // namespace morvex
