// A flat, read-only hash index over the rules of a RuleMap, for the engine's lookups.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "core/base/padded_text.hpp"
#include "core/engine/rule_map.hpp"
#include "core/hash/hash_key.hpp"
#include "core/hash/key_words.hpp"

namespace morvex {

// The keys and values of a RuleMap in one open-addressing table, so that a
// lookup reads contiguous arrays instead of chasing hash-map nodes. Slots
// come in groups of eight, each group with one word of one-byte tags (seven
// bits of the key's hash, or zero for an empty slot): a lookup compares the
// eight tags at once and reads a slot only when its tag matches, which spares
// most absent keys any slot read and every probe loop of a half-full table.
// Short keys are compared as two words, not with memcmp. Keys are hashed
// with SipHash-1-3 under a secret key, so that no set of keys can be chosen
// to fill a run of groups that every lookup and insertion would then walk.
// Each rule gets an id, from 0 up in the map's order, by which its key and
// value are found again: callers keep ids, not texts. Holds pointers to the
// keys of the map, which must outlive the index and not change; the values
// are copied.
class StringIndex {
 public:
  // Hashes under `key`, the process's key unless told otherwise.
  explicit StringIndex(const RuleMap& rules, SipKey key = process_hash_key());

  // The number of rules; their ids run from 0 to size() - 1.
  std::size_t size() const { return entries_.size(); }

  // The key of the rule `id`, viewed in the map.
  std::string_view key(std::size_t id) const {
    return std::string_view(entries_[id].key, entries_[id].key_size);
  }

  // The value of the rule `id`, padded; lives as long as the index.
  PaddedText value(std::size_t id) const {
    return values_.text(entries_[id].value_at, entries_[id].value_size);
  }

  // The id of the rule whose key is `key` (compared byte for byte), or
  // nothing.
  std::optional<std::size_t> find_id(std::string_view key) const {
    if (!may_hold(key)) {
      return std::nullopt;
    }
    // The summary turns most absent keys away before the hash, which costs
    // several times more.
    const KeyWords words(key);
    if (!summary_holds(words, key.size())) {
      return std::nullopt;
    }
    return lookup(key, words);
  }

  // Like find_id, for a padded key, whose words are then read without a
  // branch. Nor does it look at the key's size first: for keys of varied
  // sizes, such as windows, that test costs more in mispredicted branches
  // than the hash it saves. Instead a summary of every key's words turns most
  // absent keys away.
  std::optional<std::size_t> find_padded_id(PaddedText key) const {
    const KeyWords words = KeyWords::of_padded(key);
    if (!summary_holds(words, key.size())) {
      return std::nullopt;
    }
    return lookup_out_of_line(key, words);
  }

  // The value stored for `key`, or nothing.
  std::optional<PaddedText> find(std::string_view key) const { return value_of(find_id(key)); }

  // The value stored for the padded `key`, or nothing.
  std::optional<PaddedText> find_padded(PaddedText key) const {
    return value_of(find_padded_id(key));
  }

  // Whether `key` is one of the keys.
  bool contains(std::string_view key) const { return find_id(key).has_value(); }

  // The most groups that the lookup of a stored key reads: 1 when every key
  // sits in the group its hash names, and as large as the longest run of
  // full groups that keys crowded into.
  std::size_t longest_probe() const;

 private:
  static constexpr std::size_t kGroupSize = 8;
  static constexpr std::uint64_t kEveryByte = 0x0101010101010101ULL;
  static constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

  struct Slot {
    KeyWords words;
    std::size_t key_size = 0;
    // The key's bytes in the map.
    const char* key = nullptr;
    std::size_t id = 0;
  };

  // A rule, by its id.
  struct Entry {
    // The key's bytes in the map.
    const char* key;
    std::size_t key_size;
    // The value's place in values_.
    std::size_t value_at;
    std::size_t value_size;
  };

  std::optional<PaddedText> value_of(std::optional<std::size_t> id) const {
    if (!id) {
      return std::nullopt;
    }
    return value(*id);
  }

  // The bit of summary_ that stands for texts whose words are `words` and
  // whose size is `size`: a multiply and a shift, a fraction of a hash.
  static std::size_t summary_bit(KeyWords words, std::size_t size) {
    return static_cast<std::size_t>(((words.low ^ words.high ^ size) * 0x9e3779b97f4a7c15ULL) >>
                                    (64 - kSummaryLog2Bits));
  }

  // Whether some key has the summary bit of texts whose words are `words`
  // and whose size is `size`.
  bool summary_holds(KeyWords words, std::size_t size) const {
    const std::size_t bit = summary_bit(words, size);
    return (summary_[bit / 64] >> (bit % 64) & 1) != 0;
  }

  // Whether a key of `key`'s size is stored at all: most absent texts are
  // turned away by their size alone, without a hash.
  bool may_hold(std::string_view key) const { return (key_sizes_ & size_bit(key.size())) != 0; }

  // The id of the rule whose key is `key`, with words `words`, or nothing.
  std::optional<std::size_t> lookup(std::string_view key, KeyWords words) const {
    const std::uint64_t hash = hash_text(hasher_, key, words);
    const std::uint64_t wanted = tag_of(hash) * kEveryByte;
    for (std::uint64_t group = hash & group_mask_;; group = (group + 1) & group_mask_) {
      const std::uint64_t tags = tags_[group];
      // Bytes of `tags` equal to the wanted tag: the lowest flagged byte is
      // always one; a flagged byte above it may not be, and fails the compare.
      const std::uint64_t differences = tags ^ wanted;
      for (std::uint64_t candidates = (differences - kEveryByte) & ~differences & kHighBits;
           candidates != 0; candidates &= candidates - 1) {
        const Slot& slot = slots_[group * kGroupSize + std::countr_zero(candidates) / 8];
        if (slot.key_size == key.size() && slot.words == words &&
            (key.size() <= KeyWords::kShortKey ||
             std::memcmp(slot.key, key.data(), key.size()) == 0)) {
          return slot.id;
        }
      }
      // Keys move on to the next group only from a full one.
      if ((~tags & kHighBits) != 0) {
        return std::nullopt;
      }
    }
  }

  // `lookup`, called rather than inlined: the callers of find_padded_id
  // look up many texts that the summary turns away, and that test is what
  // they inline.
  std::optional<std::size_t> lookup_out_of_line(std::string_view key, KeyWords words) const;

  // The tag of a key with hash `hash`: never zero, which marks an empty slot.
  static std::uint64_t tag_of(std::uint64_t hash) { return 0x80 | hash >> 57; }

  // The bit of key_sizes_ that stands for keys of `size` bytes; the last bit
  // stands for every size from 63 up.
  static std::uint64_t size_bit(std::size_t size) {
    return std::uint64_t{1} << (size < 63 ? size : 63);
  }

  // Set up for the key, copied to start each hash.
  SipHasher13 hasher_;
  // One word of tags per group, byte k for the group's slot k.
  std::vector<std::uint64_t> tags_;
  std::vector<Slot> slots_;
  std::vector<Entry> entries_;
  std::uint64_t group_mask_ = 0;
  // One bit per key size present.
  std::uint64_t key_sizes_ = 0;
  // One bit per summary_bit of a key: padded lookups of texts whose bit is
  // clear, most of them when the keys are few, end without a hash.
  static constexpr std::size_t kSummaryLog2Bits = 12;
  std::array<std::uint64_t, (std::size_t{1} << kSummaryLog2Bits) / 64> summary_{};
  // Every value, one after the other.
  PaddedBuffer values_;
};

}  // namespace morvex
