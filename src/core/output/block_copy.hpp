// Copies of short texts in fixed-size blocks, for buffers with room to spare past their end.
#pragma once

#include <cstddef>
#include <cstring>

namespace morvex {

// The block of a block copy; readers and writers of block copies keep this
// many spare bytes past the ends they name.
inline constexpr std::size_t kCopyBlock = 32;

// Copies `size` bytes from `from` to `to` in whole blocks of kCopyBlock bytes
// and returns `to + size`. Reads up to kCopyBlock bytes past `from + size`
// and overwrites as many past `to + size`: both ranges must own that room, and
// must not overlap. A fixed-size copy compiles to a few vector moves, where a
// copy of a variable size calls the C library for a handful of bytes. The
// first block is copied whatever the size, so that short texts, empty ones
// included, take no branch.
inline char* copy_blocks(char* to, const char* from, std::size_t size) {
  std::memcpy(to, from, kCopyBlock);
  for (std::size_t done = kCopyBlock; done < size; done += kCopyBlock) {
    std::memcpy(to + done, from + done, kCopyBlock);
  }
  return to + size;
}

}  // namespace morvex
