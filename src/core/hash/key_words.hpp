// The first sixteen bytes of a text as two words, and a keyed hash of texts built on them.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "core/base/padded_text.hpp"
#include "core/hash/siphash.hpp"
#include "core/hash/word_load.hpp"

namespace morvex {

// The first kShortKey bytes of a text, zero-padded, as two words whose low
// bytes come first. For a text of at most kShortKey bytes, the words and the
// size determine every byte, so two such texts are equal exactly when their
// sizes and words are, and no memcmp is needed.
struct KeyWords {
  static constexpr std::size_t kShortKey = 16;

  std::uint64_t low = 0;
  std::uint64_t high = 0;

  // The words of the empty text.
  KeyWords() = default;

  // Reads `text` by whole words chosen by its size's class (three at most),
  // never past its end.
  explicit KeyWords(std::string_view text) {
    const char* bytes = text.data();
    const std::size_t size = text.size();
    if (size >= kShortKey) {
      low = load_word(bytes);
      high = load_word(bytes + 8);
    } else if (size > 8) {
      // The last eight bytes, shifted down past the ones `low` holds.
      low = load_word(bytes);
      high = load_word(bytes + size - 8) >> (8 * (kShortKey - size));
    } else if (size >= 4) {
      std::uint32_t head;
      std::uint32_t tail;
      std::memcpy(&head, bytes, 4);
      std::memcpy(&tail, bytes + size - 4, 4);
      if constexpr (std::endian::native == std::endian::big) {
        head = __builtin_bswap32(head);
        tail = __builtin_bswap32(tail);
      }
      // Overlapping bytes are equal, so or-ing them is harmless.
      low = head | std::uint64_t{tail} << (8 * (size - 4));
    } else if (size > 0) {
      // Bytes 0, size / 2 and size - 1 cover every byte of one to three.
      low = std::uint64_t{static_cast<unsigned char>(bytes[0])} |
            std::uint64_t{static_cast<unsigned char>(bytes[size / 2])} << (8 * (size / 2)) |
            std::uint64_t{static_cast<unsigned char>(bytes[size - 1])} << (8 * (size - 1));
    }
  }

  // The words of `text`, read from its padding past its end: two loads and
  // two masks, without a branch on the size.
  static KeyWords of_padded(PaddedText text) {
    static_assert(kShortKey <= kPadding);
    const std::size_t size = text.size();
    // The bytes a word keeps when the text ends inside it: the low size % 8.
    const std::uint64_t partial = (std::uint64_t{1} << (8 * (size % 8))) - 1;
    // All ones when the text covers the low word, or both words: masks from
    // comparisons, with no branch.
    const std::uint64_t covers_low = -std::uint64_t{size >= 8};
    const std::uint64_t covers_both = -std::uint64_t{size >= kShortKey};
    KeyWords words;
    words.low = load_word(text.data()) & (partial | covers_low);
    words.high = load_word(text.data() + 8) & ((partial & covers_low) | covers_both);
    return words;
  }

  bool operator==(const KeyWords&) const = default;
};

// The slot of a short text whose words are `words` and whose size is `size`
// in a direct-mapped cache of 2**`slot_bits` slots (slot_bits from 1 to 64):
// a multiply and a shift, spread enough for a cache, which a collision only
// makes miss.
inline std::size_t cache_slot(KeyWords words, std::size_t size, int slot_bits) {
  const std::uint64_t mixed = words.low ^ std::rotl(words.high, 29) ^ size;
  return static_cast<std::size_t>((mixed * 0x9E3779B97F4A7C15ULL) >> (64 - slot_bits));
}

// SipHash-1-3 of `text`, whose words are `words`, from `start`, a hasher set
// up for the key: the words already loaded are hashed as they are, and only
// bytes past kShortKey are read again, as words, the last one overlapping its
// predecessor, never past the text's end. The words' zero padding stands for
// the bytes that SipHash's last word leaves zero.
inline std::uint64_t hash_text(SipHasher13 start, std::string_view text, KeyWords words) {
  const std::size_t size = text.size();
  if (size < 8) {
    return start.finish(sip_last_word(size, words.low));
  }
  start.add(words.low);
  if (size < KeyWords::kShortKey) {
    return start.finish(sip_last_word(size, words.high));
  }
  start.add(words.high);
  std::size_t at = KeyWords::kShortKey;
  for (; at + 8 <= size; at += 8) {
    start.add(load_word(text.data() + at));
  }
  std::uint64_t tail = 0;
  if (at < size) {
    tail = load_word(text.data() + size - 8) >> (8 * (at + 8 - size));
  }
  return start.finish(sip_last_word(size, tail));
}

}  // namespace morvex
