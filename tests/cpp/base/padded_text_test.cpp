// Tests of padded storage: the padding is there and zeroed, growing keeps the bytes asked for.
#include "core/base/padded_text.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>

namespace morvex {
namespace {

// Reads the kPadding bytes that sit just past the text's last byte; this is only valid because
// padded texts keep that many readable bytes after their end.
std::string padding_of(PaddedText text) { return std::string(text.data() + text.size(), kPadding); }

TEST(PaddedTextTest, EmptyTextIsFollowedByZeros) {
  const PaddedText empty;
  EXPECT_EQ(empty.size(), 0u);
  EXPECT_EQ(padding_of(empty), std::string(kPadding, '\0'));
}

TEST(PaddedBufferTest, TextsViewTheBytesAndTheCapacityEndsInZeros) {
  PaddedBuffer buffer(5);
  std::memcpy(buffer.data(), "abcde", 5);
  // The second argument is a length, not an end: text(1, 3) starts at offset 1 and takes three
  // bytes, giving "bcd".
  EXPECT_EQ(buffer.text(1, 3), "bcd");
  EXPECT_EQ(buffer.text(0, 5), "abcde");
  EXPECT_EQ(padding_of(buffer.text(0, 5)), std::string(kPadding, '\0'));
}

TEST(PaddedBufferTest, GrowingKeepsTheBytesAskedForAndAtLeastDoubles) {
  PaddedBuffer buffer(4);
  std::memcpy(buffer.data(), "abcd", 4);
  // With capacity 4, asking for 5 gives 8, because doubling already covers the request; only the
  // first 3 bytes must survive.
  buffer.grow(5, 3);
  EXPECT_EQ(buffer.capacity(), 8u);
  EXPECT_EQ(buffer.text(0, 3), "abc");
  // Doubling 8 gives 16, short of 100, so the capacity becomes exactly the request.
  buffer.grow(100, 3);
  EXPECT_EQ(buffer.capacity(), 100u);
  EXPECT_EQ(buffer.text(0, 3), "abc");
  EXPECT_EQ(padding_of(buffer.text(0, 100)), std::string(kPadding, '\0'));
}

TEST(PaddedBufferTest, StartsWithoutStorageAndGrowsFromNothing) {
  PaddedBuffer buffer;
  EXPECT_EQ(buffer.capacity(), 0u);
  // Doubling a zero capacity still gives zero, so the request of 3 alone sets the size.
  buffer.grow(3, 0);
  std::memcpy(buffer.data(), "xyz", 3);
  EXPECT_EQ(buffer.text(0, 3), "xyz");
}

}  // namespace
}  // namespace morvex
