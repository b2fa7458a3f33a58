// The labels of recently labelled short texts, kept so that a repeated token is not looked up
// again.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "core/base/padded_text.hpp"
#include "core/engine/string_index.hpp"
#include "core/hash/key_words.hpp"

namespace morvex {

// Text repeats itself: a novel of half a million tokens has some thirty
// thousand distinct ones, most of them short. Looking a label up hashes the
// token under the secret key, which costs several times more than finding it
// again here: a direct-mapped table of the last short texts labelled and
// their labels. A cache, not a dictionary: a text that lands on a taken slot
// evicts it, so each label costs one lookup at worst, whatever the tokens.
class RecentLabels {
 public:
  // Labels through `label_rules`, which must outlive this object; sized for
  // about `count` texts.
  RecentLabels(const StringIndex& label_rules, std::size_t count)
      : label_rules_(label_rules),
        slot_bits_(std::min(kMaxSlotBits, static_cast<int>(std::bit_width(count)))),
        slots_(std::make_unique<Slot[]>(std::size_t{1} << slot_bits_)) {}

  // The label of `text`, empty when no rule names it.
  PaddedText label_of(std::string_view text) {
    if (text.size() > KeyWords::kShortKey) {
      return label_rules_.find(text).value_or(PaddedText());
    }
    // For a short text, its words and size are the whole text.
    const KeyWords words(text);
    Slot& slot = slots_[cache_slot(words, text.size(), slot_bits_)];
    if (slot.size != text.size() || slot.words != words) {
      slot = Slot{words, text.size(), label_rules_.find(text).value_or(PaddedText())};
    }
    return slot.label;
  }

 private:
  // 8192 slots of 40 bytes (320 KiB) stay in the processor's second-level
  // cache; on the corpus benchmark they miss one token in six.
  static constexpr int kMaxSlotBits = 13;

  struct Slot {
    KeyWords words;
    // Beyond every short text's size while the slot is empty.
    std::size_t size = KeyWords::kShortKey + 1;
    PaddedText label;
  };

  const StringIndex& label_rules_;
  int slot_bits_;
  std::unique_ptr<Slot[]> slots_;
};

}  // namespace morvex
