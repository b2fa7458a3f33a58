// The pairs of labels that can start a pattern key: most windows turned away before a lookup.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/engine/label_table.hpp"
#include "core/engine/rule_map.hpp"
#include "core/engine/string_index.hpp"

namespace morvex {

// A window of two labels or more whose first two labels hold no separator is
// a pattern key only if the key's first two pieces are those labels' texts.
// Most pairs of neighbouring labels start no key (in French text with a chunk
// grammar, seven positions in eight), so one test of the pair spares the
// lookup of every window at the position, which hashes the window's text.
// The pairs of pieces that start a key are kept as bits of a small table,
// indexed by a hash of the two texts' ids: a pair that shares its bit with a
// key's only costs the lookup it would have made anyway.
class LeadingPairs {
 public:
  // The labels of `table`, `label_count` of them, against the keys of
  // `pattern_rules`.
  LeadingPairs(const LabelTable& table, std::size_t label_count, const StringIndex& pattern_rules)
      : text_ids_(label_count) {
    std::unordered_map<std::string_view, std::uint32_t, StringHash, std::equal_to<>> ids;
    for (std::size_t label = 0; label < label_count; ++label) {
      const std::string_view text = table.text(static_cast<LabelId>(label)).view();
      text_ids_[label] =
          text.find(kPatternSeparator) != std::string_view::npos
              ? kJoined
              : ids.try_emplace(text, static_cast<std::uint32_t>(ids.size())).first->second;
    }
    // About 32 bits per key keeps shared bits rare, within 128 KiB.
    const std::size_t bits =
        std::clamp<std::size_t>(std::bit_ceil(32 * pattern_rules.size()), 1 << 12, 1 << 20);
    shift_ = 64 - static_cast<unsigned>(std::countr_zero(bits));
    bits_.assign(bits / 64, 0);
    for (std::size_t id = 0; id < pattern_rules.size(); ++id) {
      add_key(pattern_rules.key(id), ids);
    }
  }

  // Whether a window of two labels or more that starts with the labels
  // `first` and `second` may be a pattern key: false only when it is none.
  bool may_start(LabelId first, LabelId second) const {
    const std::uint32_t a = text_ids_[first];
    const std::uint32_t b = text_ids_[second];
    // A label holding the separator shifts the key's pieces off the labels.
    if (a == kJoined || b == kJoined) {
      return true;
    }
    const std::size_t bit = bit_of(a, b);
    return (bits_[bit / 64] >> (bit % 64) & 1) != 0;
  }

 private:
  static constexpr std::uint32_t kJoined = static_cast<std::uint32_t>(-1);

  std::size_t bit_of(std::uint32_t a, std::uint32_t b) const {
    return static_cast<std::size_t>(((std::uint64_t{a} << 32 | b) * 0x9E3779B97F4A7C15ULL) >>
                                    shift_);
  }

  // Sets the bit of the key's first two pieces. A key whose first or second
  // piece is no label's text is matched only by windows that hold a label
  // with the separator, which may_start never turns away.
  void add_key(
      std::string_view key,
      const std::unordered_map<std::string_view, std::uint32_t, StringHash, std::equal_to<>>& ids) {
    const std::size_t first_end = key.find(kPatternSeparator);
    if (first_end == std::string_view::npos) {
      return;
    }
    const std::string_view rest = key.substr(first_end + 1);
    const auto first = ids.find(key.substr(0, first_end));
    const auto second = ids.find(rest.substr(0, rest.find(kPatternSeparator)));
    if (first == ids.end() || second == ids.end()) {
      return;
    }
    const std::size_t bit = bit_of(first->second, second->second);
    bits_[bit / 64] |= std::uint64_t{1} << (bit % 64);
  }

  // By label: the id of its text, or kJoined for a text holding the separator.
  std::vector<std::uint32_t> text_ids_;
  std::vector<std::uint64_t> bits_;
  unsigned shift_ = 0;
};

}  // namespace morvex
