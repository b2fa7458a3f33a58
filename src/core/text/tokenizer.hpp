// The finite-state tokenizer: UTF-8 text in, tokens out.
#pragma once

#include <string_view>

#include "core/base/text_list.hpp"

namespace morvex {

// Cuts `text` into words, runs of stop marks, separators and apostrophes, in
// one pass. Never fails and never yields an empty token. `text` is meant to be
// valid UTF-8; each ill-formed sequence reads as U+FFFD, so the tokens always
// are valid UTF-8.
TextList tokenize(std::string_view text);

}  // namespace morvex
