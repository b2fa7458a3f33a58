// The finite-state tokenizer: UTF-8 text in, tokens out.
#pragma once

#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/padded_text.hpp"

namespace morvex {

// Tokens stored back to back in one padded buffer, so that tokenizing costs
// no allocation per token and a reader may load a short token as whole words.
class TokenList {
 public:
  // An empty list.
  TokenList() = default;

  // The number of tokens.
  std::size_t size() const { return bounds_.size() - 1; }

  // The token at `position`, which must be below size(); valid as long as
  // the list lives.
  PaddedText operator[](std::size_t position) const {
    return text_.text(bounds_[position], bounds_[position + 1] - bounds_[position]);
  }

 private:
  friend class TokenWriter;

  TokenList(PaddedBuffer text, std::vector<std::size_t> bounds)
      : text_(std::move(text)), bounds_(std::move(bounds)) {}

  // The tokens' UTF-8, back to back; may hold spare bytes after the last.
  PaddedBuffer text_;
  // Token i spans text_[bounds_[i], bounds_[i + 1]); starts with 0.
  std::vector<std::size_t> bounds_{0};
};

// Cuts `text` into words, runs of stop marks, separators and apostrophes, in
// one pass. Never fails and never yields an empty token. `text` is meant to be
// valid UTF-8; each ill-formed sequence reads as U+FFFD, so the tokens always
// are valid UTF-8.
TokenList tokenize(std::string_view text);

}  // namespace morvex
