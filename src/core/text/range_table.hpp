// Sorted tables of code point ranges and their membership test.
#pragma once

#include <cstddef>
#include <span>

namespace morvex::unicode {

// The code points first..last, both included.
struct Range {
  char32_t first;
  char32_t last;
};

// Whether `code_point` lies in one of the ranges of `table`, which must be
// sorted by `first` and hold no two ranges that overlap. O(log n).
inline bool range_table_contains(std::span<const Range> table, char32_t code_point) {
  if (table.empty()) {
    return false;
  }
  // Only the last range that starts at or before the code point can hold it.
  // Halving without an early exit lets the compiler pick with a conditional
  // move instead of a branch that mispredicts half the time.
  const Range* base = table.data();
  std::size_t count = table.size();
  while (count > 1) {
    const std::size_t half = count / 2;
    base = base[half].first <= code_point ? base + half : base;
    count -= half;
  }
  return base->first <= code_point && code_point <= base->last;
}

}  // namespace morvex::unicode
