// Tests of text lists: texts back to back, appended whole or written in place, and handed over.
#include "core/base/text_list.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/hash/key_words.hpp"

namespace morvex {
namespace {

std::vector<std::string> texts_of(const TextList& list) {
  std::vector<std::string> texts;
  for (std::size_t k = 0; k < list.size(); ++k) {
    texts.emplace_back(list[k].view());
  }
  return texts;
}

TEST(TextListTest, StartsEmpty) {
  const TextList list;
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(list.byte_size(), 0u);
}

// Appending past every reservation moves the bytes; each text keeps its own,
// empty texts included, and can be read as whole words into its padding.
TEST(TextListTest, KeepsEveryTextAsTheStorageGrows) {
  TextList list;
  std::vector<std::string> expected;
  for (std::size_t k = 0; k < 3000; ++k) {
    std::string text(k % 50, static_cast<char>('a' + k % 26));
    list.push_back(text);
    expected.push_back(std::move(text));
  }
  EXPECT_EQ(texts_of(list), expected);
  for (std::size_t k = 0; k < list.size(); ++k) {
    ASSERT_EQ(KeyWords::of_padded(list[k]), KeyWords(list[k].view())) << k;
  }
}

// Empty texts alone never give the list storage; they still read as padded.
TEST(TextListTest, EmptyTextsAloneReadAsPadded) {
  TextList list;
  list.push_back("");
  list.push_back("");
  ASSERT_EQ(list.size(), 2u);
  for (std::size_t k = 0; k < list.size(); ++k) {
    ASSERT_NE(list[k].data(), nullptr);
    EXPECT_EQ(KeyWords::of_padded(list[k]), KeyWords(std::string_view()));
  }
}

// A text written in place may take less than the room asked for; the next
// text starts where it ends.
TEST(TextListTest, WrittenInPlaceWithinTheRoomAskedFor) {
  TextList list;
  list.reserve(2, 4);
  char* at = list.open_text(100);
  std::memcpy(at, "abc", 3);
  list.close_text(3);
  at = list.open_text(8);
  std::memcpy(at, "de", 2);
  list.close_text(2);
  list.push_back("");
  EXPECT_EQ(texts_of(list), (std::vector<std::string>{"abc", "de", ""}));
  EXPECT_EQ(list.byte_size(), 5u);
}

// A copy of an earlier text, taken as the storage grows: the last text (its
// block overlapping the room it goes to), texts of the padding's size and
// longer, and empty ones.
TEST(TextListTest, CopiesEarlierTextsAsTheStorageGrows) {
  TextList list;
  std::vector<std::string> expected;
  for (std::size_t k = 0; k < 2000; ++k) {
    if (k % 3 == 0 || expected.empty()) {
      std::string text(k % (kPadding + 9), static_cast<char>('a' + k % 26));
      list.push_back(text);
      expected.push_back(std::move(text));
      continue;
    }
    const std::size_t earlier = k % 2 == 0 ? expected.size() - 1 : (k * 7) % expected.size();
    list.push_copy(earlier);
    expected.push_back(expected[earlier]);
  }
  EXPECT_EQ(texts_of(list), expected);
}

// Empty texts copied before the list has any storage.
TEST(TextListTest, CopiesAnEmptyTextWithoutStorage) {
  TextList list;
  list.push_back("");
  list.push_copy(0);
  list.push_copy(1);
  list.push_back("ab");
  list.push_copy(0);
  list.push_copy(3);
  EXPECT_EQ(texts_of(list), (std::vector<std::string>{"", "", "", "ab", "", "ab"}));
}

TEST(TextListTest, ReleaseHandsOverBytesAndBoundsAndEmptiesTheList) {
  TextList list;
  list.push_back("le");
  list.push_back("chat");
  auto [bytes, bounds] = std::move(list).release();
  EXPECT_EQ(bounds, (std::vector<std::size_t>{0, 2, 6}));
  EXPECT_EQ(bytes.text(0, 6), "lechat");
  EXPECT_TRUE(list.empty());  // NOLINT(bugprone-use-after-move): released lists are empty
}

}  // namespace
}  // namespace morvex
