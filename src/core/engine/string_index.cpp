// Filling the flat hash index from a RuleMap.
#include "core/engine/string_index.hpp"

#include <algorithm>
#include <cstring>

namespace morvex {

StringIndex::StringIndex(const RuleMap& rules, SipKey key) : hasher_(key) {
  std::size_t value_bytes = 0;
  for (const auto& rule : rules) {
    value_bytes += rule.second.size();
  }
  values_ = PaddedBuffer(value_bytes);
  std::size_t values_size = 0;
  // At most half full, so that few groups fill up and lookups stay in one.
  const std::size_t groups =
      std::bit_ceil(std::max<std::size_t>(1, (2 * rules.size() + kGroupSize - 1) / kGroupSize));
  // The group count is a power of two, so group_mask_ = groups - 1 wraps group numbers; e.g. 5
  // rules give (10 + 7) / 8 = 2 groups and mask 1.
  tags_.resize(groups);
  slots_.resize(groups * kGroupSize);
  group_mask_ = groups - 1;
  entries_.reserve(rules.size());
  for (const auto& [key, value] : rules) {
    const KeyWords words(key);
    const std::uint64_t hash = hash_text(hasher_, key, words);
    std::uint64_t group = hash & group_mask_;
    // All eight high bits set means the group is full, so probing moves on, wrapping; it ends
    // because the table is at most half full.
    while ((~tags_[group] & kHighBits) == 0) {
      group = (group + 1) & group_mask_;
    }
    // The byte index of the group's lowest empty slot.
    const auto free_slot =
        static_cast<std::size_t>(std::countr_zero(~tags_[group] & kHighBits) / 8);
    tags_[group] |= tag_of(hash) << (8 * free_slot);
    slots_[group * kGroupSize + free_slot] = Slot{words, key.size(), key.data(), entries_.size()};
    // The id is entries_.size() before this push, so ids follow the map's order.
    entries_.push_back(Entry{key.data(), key.size(), values_size, value.size()});
    if (!value.empty()) {
      std::memcpy(values_.data() + values_size, value.data(), value.size());
    }
    values_size += value.size();
    key_sizes_ |= size_bit(key.size());
    // The size and summary bits let find_id and find_padded_id turn absent keys away before
    // hashing.
    const std::size_t bit = summary_bit(words, key.size());
    summary_[bit / 64] |= std::uint64_t{1} << (bit % 64);
  }
}

std::optional<std::size_t> StringIndex::lookup_out_of_line(std::string_view key,
                                                           KeyWords words) const {
  return lookup(key, words);
}

std::size_t StringIndex::longest_probe() const {
  std::size_t longest = 0;
  for (std::size_t at = 0; at < slots_.size(); ++at) {
    const std::uint64_t group = at / kGroupSize;
    // A slot whose tag lacks the 0x80 bit is empty.
    if ((tags_[group] >> (8 * (at % kGroupSize)) & 0x80) == 0) {
      continue;
    }
    const Slot& slot = slots_[at];
    const std::uint64_t home =
        hash_text(hasher_, std::string_view(slot.key, slot.key_size), slot.words) & group_mask_;
    // Counts the groups read from the home group to this one, wrapping: home 6, group 1 and mask 7
    // give (1 - 6) & 7 = 3, plus one, so 4.
    longest = std::max<std::size_t>(longest, ((group - home) & group_mask_) + 1);
  }
  return longest;
}

}  // namespace morvex
