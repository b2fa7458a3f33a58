// A flat, read-only hash index over the rules of a RuleMap, for the engine's lookups.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/ruleset.hpp"

namespace morvex {

// A 64-bit hash of the bytes of `text`, read eight at a time; cheap for the
// short labels and windows the engine looks up.
inline std::uint64_t hash_text(std::string_view text) {
  constexpr std::uint64_t kMultiplier = 0xff51afd7ed558ccdULL;
  std::uint64_t hash = 0x9e3779b97f4a7c15ULL ^ text.size();
  const char* bytes = text.data();
  std::size_t left = text.size();
  for (; left >= 8; bytes += 8, left -= 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes, 8);
    hash = (hash ^ word) * kMultiplier;
    hash ^= hash >> 32;
  }
  std::uint64_t tail = 0;
  for (std::size_t k = 0; k < left; ++k) {
    tail |= std::uint64_t{static_cast<unsigned char>(bytes[k])} << (8 * k);
  }
  hash = (hash ^ tail) * kMultiplier;
  hash ^= hash >> 33;
  hash *= 0xc4ceb9fe1a85ec53ULL;
  return hash ^ (hash >> 33);
}

// The keys and values of a RuleMap in one open-addressing table, so that a
// lookup reads one contiguous slot array instead of chasing hash-map nodes.
// Holds pointers into the map: the map must outlive the index and not change.
class StringIndex {
 public:
  explicit StringIndex(const RuleMap& rules);

  // The value stored for `key` (compared byte for byte), or nullptr.
  const std::string* find(std::string_view key) const {
    const std::uint64_t hash = hash_text(key);
    for (std::uint64_t at = hash & mask_;; at = (at + 1) & mask_) {
      const Slot& slot = slots_[at];
      if (slot.value == nullptr) {
        return nullptr;
      }
      if (slot.hash == hash && slot.key == key) {
        return slot.value;
      }
    }
  }

  // Whether `key` is one of the keys.
  bool contains(std::string_view key) const { return find(key) != nullptr; }

 private:
  struct Slot {
    std::uint64_t hash = 0;
    // The key's bytes sit in the map; viewing them saves one indirection.
    std::string_view key;
    // nullptr marks an empty slot.
    const std::string* value = nullptr;
  };

  std::vector<Slot> slots_;
  std::uint64_t mask_ = 0;
};

}  // namespace morvex
