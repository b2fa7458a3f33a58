// The finite-state tokenizer: UTF-8 text in, tokens out.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace morvex {

// Tokens stored back to back in one buffer, so that tokenizing costs no
// allocation per token.
class TokenList {
 public:
  std::size_t size() const { return ends_.size(); }
  std::string_view operator[](std::size_t position) const {
    const std::size_t begin = position == 0 ? 0 : ends_[position - 1];
    return std::string_view(text_).substr(begin, ends_[position] - begin);
  }

 private:
  friend class TokenListBuilder;
  std::string text_;
  std::vector<std::size_t> ends_;
};

// Cuts `text` into words, runs of stop marks, separators and apostrophes.
// `text` is meant to be valid UTF-8; an ill-formed sequence reads as U+FFFD.
TokenList tokenize(std::string_view text);

}  // namespace morvex
