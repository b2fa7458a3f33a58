// Runs of ASCII letters and digits, found eight bytes at a time and byte by byte.
#include "core/text/ascii_run.hpp"

#include <gtest/gtest.h>

#include <string>

namespace morvex {
namespace {

bool is_word_byte_by_definition(unsigned byte) {
  return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
         (byte >= '0' && byte <= '9');
}

TEST(AsciiRun, EveryByteValueIsToldApart) {
  for (unsigned byte = 0; byte < 256; ++byte) {
    EXPECT_EQ(is_ascii_word_byte(static_cast<char>(byte)), is_word_byte_by_definition(byte))
        << byte;
  }
}

// Every byte value at every place of a run long enough to be read in chunks,
// including the places around the chunk borders and the byte-wise tail.
TEST(AsciiRun, StopsAtTheFirstByteThatIsNeitherLetterNorDigit) {
  const std::string run = "Za09zA9aZz0aZ9az1Ba";  // 19 bytes: two chunks and a tail
  for (unsigned byte = 0; byte < 256; ++byte) {
    for (std::size_t place = 0; place <= run.size(); ++place) {
      std::string text = run;
      text.insert(place, 1, static_cast<char>(byte));
      const std::size_t expected = is_word_byte_by_definition(byte) ? text.size() : place;
      ASSERT_EQ(ascii_word_run(text.data(), text.data() + text.size()), expected)
          << "byte " << byte << " at " << place;
    }
  }
}

TEST(AsciiRun, ReadsNothingPastTheEnd) {
  const std::string text = "abcdefghij!";
  EXPECT_EQ(ascii_word_run(text.data(), text.data() + 9), 9u);
  EXPECT_EQ(ascii_word_run(text.data(), text.data()), 0u);
}

}  // namespace
}  // namespace morvex
