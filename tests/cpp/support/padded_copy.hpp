// Padded texts for tests, followed by chosen bytes rather than by zeros.
#pragma once

#include <cstring>
#include <string_view>

#include "core/base/padded_text.hpp"

namespace morvex::test_support {

// A padded buffer holding `bytes`, then its padding: a text taken from its
// start is followed by the rest of `bytes`, which a test fills with garbage
// that readers of the padding must ignore.
inline PaddedBuffer padded_copy(std::string_view bytes) {
  PaddedBuffer buffer(bytes.size());
  if (!bytes.empty()) {
    std::memcpy(buffer.data(), bytes.data(), bytes.size());
  }
  return buffer;
}

}  // namespace morvex::test_support
