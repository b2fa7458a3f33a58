// Groups of equal short tokens, so that a caller converts each group's text once.
#pragma once

#include <cstddef>
#include <vector>

#include "core/tokenizer.hpp"

namespace morvex {

// Puts the tokens of a TokenList into groups of equal text, numbered in the
// order of their first token. Text is repetitive: a novel of half a million
// tokens has some thirty thousand distinct ones, most of them short, so a
// caller that converts one token per group and shares the result does a
// fraction of the work of converting every token.
//
// Tokens of a group always have equal text. Equal tokens share a group when
// they are at most kShortToken bytes long and no other text took their place
// in the small table that remembers recent texts in between; any other token
// gets a group of its own. A cache, not a dictionary: it costs a few
// nanoseconds per token and stays in the processor's fastest caches.
class TokenSharing {
 public:
  static constexpr std::size_t kShortToken = 8;

  // Groups the tokens of `tokens`, which it does not keep. O(tokens).
  explicit TokenSharing(const TokenList& tokens);

  // The number of groups.
  std::size_t size() const { return first_positions_.size(); }

  // The position of the first token of `group` (below size()).
  std::size_t first_position(std::size_t group) const { return first_positions_[group]; }

  // The group of the token at `position` (below the list's size).
  std::size_t group_of(std::size_t position) const { return groups_[position]; }

 private:
  std::vector<std::size_t> groups_;
  std::vector<std::size_t> first_positions_;
};

}  // namespace morvex
