// Copies of short padded texts in fixed-size blocks, into destinations with room to spare.
#pragma once

#include <cstddef>
#include <cstring>

#include "core/base/padded_text.hpp"

namespace morvex {

// Copies `from` to `to` in whole blocks of kPadding bytes and returns
// `to + from.size()`. Reads up to kPadding bytes past the text's end, which
// its padding allows, and overwrites as many past `to + from.size()`: the
// destination must own that room, and the two must not overlap. A fixed-size
// copy compiles to a few vector moves, where a copy of a variable size calls
// the C library for a handful of bytes. The first block is copied whatever
// the size, so that short texts, empty ones included, take no branch.
inline char* copy_blocks(char* to, PaddedText from) {
  const char* bytes = from.data();
  const std::size_t size = from.size();
  std::memcpy(to, bytes, kPadding);
  for (std::size_t done = kPadding; done < size; done += kPadding) {
    std::memcpy(to + done, bytes + done, kPadding);
  }
  return to + size;
}

}  // namespace morvex
