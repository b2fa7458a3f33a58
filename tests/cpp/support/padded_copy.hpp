// Padded texts for tests, followed by chosen bytes rather than by zeros, and text lists.
#pragma once

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/padded_text.hpp"
#include "core/base/text_list.hpp"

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

// The texts in one text list, in order, as the core takes token lists.
inline TextList text_list_of(const std::vector<std::string>& texts) {
  TextList list;
  for (const std::string& text : texts) {
    list.push_back(text);
  }
  return list;
}

}  // namespace morvex::test_support
