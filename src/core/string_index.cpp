// Filling the flat hash index from a RuleMap.
#include "core/string_index.hpp"

#include <bit>

namespace morvex {

StringIndex::StringIndex(const RuleMap& rules) {
  // At most half full, so that probes stay short and always reach an empty slot.
  const std::size_t capacity = std::bit_ceil(std::max<std::size_t>(8, 2 * rules.size()));
  slots_.resize(capacity);
  mask_ = capacity - 1;
  for (const auto& [key, value] : rules) {
    const std::uint64_t hash = hash_text(key);
    std::uint64_t at = hash & mask_;
    while (slots_[at].value != nullptr) {
      at = (at + 1) & mask_;
    }
    slots_[at] = Slot{hash, key, &value};
  }
}

}  // namespace morvex
