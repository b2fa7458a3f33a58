// The rule dictionary as the core holds it, and the separator that joins the labels of a pattern.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace morvex {

// Hashes any string-like key as its bytes, so that maps keyed by std::string
// can be searched with a std::string_view without building a string.
struct StringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const noexcept {
    return std::hash<std::string_view>{}(text);
  }
};

// A string-to-string map comparing whole keys byte for byte. Its iteration
// order is unspecified.
using RuleMap = std::unordered_map<std::string, std::string, StringHash, std::equal_to<>>;

// Joins the labels of a pattern rule's key.
inline constexpr char kPatternSeparator = '+';

// The number of pieces of `key` cut at every separator, empty pieces included:
// the number of separators plus one.
inline std::uint64_t piece_count(std::string_view key) {
  return static_cast<std::uint64_t>(std::count(key.begin(), key.end(), kPatternSeparator)) + 1;
}

}  // namespace morvex
