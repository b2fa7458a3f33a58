// The finite-state tokenizer: UTF-8 text in, tokens out.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

namespace morvex {

class TokenList;

// Cuts `text` into words, runs of stop marks, separators and apostrophes, in
// one pass. Never fails and never yields an empty token. `text` is meant to be
// valid UTF-8; each ill-formed sequence reads as U+FFFD, so the tokens always
// are valid UTF-8.
TokenList tokenize(std::string_view text);

// Tokens stored back to back in one buffer, so that tokenizing costs no
// allocation per token.
class TokenList {
 public:
  // An empty list.
  TokenList() = default;

  // The number of tokens.
  std::size_t size() const { return bounds_.size() - 1; }

  // Bytes that can be read past the end of any token: its storage always has
  // this many more, so that a reader may load a short token as whole words.
  static constexpr std::size_t kReadPadding = 16;

  // The token at `position`, which must be below size(); valid as long as the
  // list lives, and followed by kReadPadding readable bytes.
  std::string_view operator[](std::size_t position) const {
    return std::string_view(text_.get() + bounds_[position],
                            bounds_[position + 1] - bounds_[position]);
  }

 private:
  friend TokenList tokenize(std::string_view text);

  // The tokens' UTF-8, back to back; may hold spare bytes after the last.
  std::unique_ptr<char[]> text_;
  // Token i spans text_[bounds_[i], bounds_[i + 1]); starts with 0.
  std::vector<std::size_t> bounds_{0};
};

}  // namespace morvex
