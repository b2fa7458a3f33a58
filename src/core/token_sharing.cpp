// Grouping equal short tokens through a small direct-mapped table of recent texts.
#include "core/token_sharing.hpp"

#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

namespace morvex {
namespace {

// 4096 slots of 16 bytes: 64 KiB, which stays in the second-level cache.
constexpr int kSlotBits = 12;

struct Slot {
  std::uint64_t text;  // the token's bytes, zero-padded
  std::uint32_t size;  // 0 marks an empty slot: empty tokens do not occur
  std::uint32_t group;
};

// The token's bytes, read as one word from its storage's padding.
std::uint64_t pack(std::string_view text) {
  static_assert(TokenSharing::kShortToken <= TokenList::kReadPadding);
  std::uint64_t word;
  std::memcpy(&word, text.data(), sizeof word);
  const unsigned unused_bits = 64 - 8 * static_cast<unsigned>(text.size());
  if constexpr (std::endian::native == std::endian::little) {
    return word & (~std::uint64_t{0} >> unused_bits);
  } else {
    return word & (~std::uint64_t{0} << unused_bits);
  }
}

std::size_t slot_of(std::uint64_t text, std::size_t size) {
  return static_cast<std::size_t>(((text ^ size) * 0x9E3779B97F4A7C15u) >> (64 - kSlotBits));
}

}  // namespace

TokenSharing::TokenSharing(const TokenList& tokens) {
  groups_.reserve(tokens.size());
  const auto slots = std::make_unique<Slot[]>(std::size_t{1} << kSlotBits);
  const auto new_group = [&](std::size_t position) {
    groups_.push_back(first_positions_.size());
    first_positions_.push_back(position);
    return static_cast<std::uint32_t>(groups_.back());
  };
  for (std::size_t position = 0; position < tokens.size(); ++position) {
    const std::string_view token = tokens[position];
    if (token.empty() || token.size() > kShortToken) {
      new_group(position);
      continue;
    }
    const std::uint64_t text = pack(token);
    Slot& slot = slots[slot_of(text, token.size())];
    if (slot.size == token.size() && slot.text == text) {
      groups_.push_back(slot.group);
    } else if (first_positions_.size() <= UINT32_MAX) {
      slot = {text, static_cast<std::uint32_t>(token.size()), new_group(position)};
    } else {
      new_group(position);  // more groups than a slot can name: stop sharing
    }
  }
}

}  // namespace morvex
