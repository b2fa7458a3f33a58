// Tests of the two-word form of texts: both ways of reading agree, and it tells texts apart.
#include "core/hash/key_words.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <string_view>

#include "support/padded_copy.hpp"

namespace morvex {
namespace {

const SipHasher13 kHasher(SipKey{0x0123456789abcdefULL, 0xfedcba9876543210ULL});

// A text of every size up to past the short keys, with bytes of every value,
// followed by garbage as padded texts are: reading it branch-free must give
// the words and hash that reading it carefully gives.
TEST(KeyWordsTest, PaddedReadingAgreesWithCarefulReading) {
  std::mt19937_64 rng(15);
  for (std::size_t size = 0; size <= 40; ++size) {
    for (int round = 0; round < 20; ++round) {
      std::string buffer(size + KeyWords::kShortKey, '\0');
      for (char& byte : buffer) {
        byte = static_cast<char>(rng());
      }
      const PaddedBuffer storage = test_support::padded_copy(buffer);
      const std::string_view text(buffer.data(), size);
      const KeyWords careful(text);
      const KeyWords padded = KeyWords::of_padded(storage.text(0, size));
      ASSERT_EQ(careful, padded) << size;
      EXPECT_EQ(hash_text(kHasher, text, careful), hash_text(kHasher, text, padded)) << size;
      // The words hold the first bytes, zero-padded.
      std::string first(KeyWords::kShortKey, '\0');
      std::copy_n(buffer.begin(), std::min(size, KeyWords::kShortKey), first.begin());
      EXPECT_EQ(careful.low, load_word(first.data())) << size;
      EXPECT_EQ(careful.high, load_word(first.data() + 8)) << size;
    }
  }
}

// Short texts differing in one byte, or only in size (a trailing zero byte),
// differ in their words or size; long ones differing past the words differ
// in their hash.
TEST(KeyWordsTest, TellsNearTextsApart) {
  for (std::size_t size = 1; size <= KeyWords::kShortKey; ++size) {
    const std::string text(size, 'a');
    for (std::size_t at = 0; at < size; ++at) {
      std::string near = text;
      near[at] = 'b';
      EXPECT_NE(KeyWords(text), KeyWords(near)) << size << " " << at;
    }
    const std::string longer = text + std::string(1, '\0');
    EXPECT_NE(hash_text(kHasher, text, KeyWords(text)),
              hash_text(kHasher, longer, KeyWords(longer)))
        << size;
  }
  const std::string text(40, 'a');
  for (std::size_t at = KeyWords::kShortKey; at < text.size(); ++at) {
    std::string near = text;
    near[at] = 'b';
    EXPECT_NE(hash_text(kHasher, text, KeyWords(text)), hash_text(kHasher, near, KeyWords(near)))
        << at;
  }
}

// The hash of a text is exactly SipHash-1-3 of its bytes, however many words
// it takes and however its last word ends.
TEST(KeyWordsTest, HashIsSipHashOfTheBytes) {
  std::mt19937_64 rng(13);
  for (std::size_t size = 0; size <= 40; ++size) {
    std::string text(size, '\0');
    for (char& byte : text) {
      byte = static_cast<char>(rng());
    }
    EXPECT_EQ(hash_text(kHasher, text, KeyWords(text)), sip_hash(kHasher, text)) << size;
  }
}

}  // namespace
}  // namespace morvex
