// The quoted, escaped form in which the engine prints the matches of a step.
#pragma once

#include <string>
#include <string_view>

namespace morvex {

// Appends `text` to `dest` between double quotes, escaped character by
// character: U+0000 as \0, tab as \t, line feed as \n, carriage return as \r,
// '"' as \", '\' as \\; a character that Unicode 15.0 gives Grapheme_Extend or
// the general category Cc, Cf, Cs, Co, Cn, Zl, Zp or Zs (other than the space
// U+0020) as \u{h} with h its code point in lowercase hexadecimal without
// leading zeros; everything else unchanged. `text` is read as UTF-8; a byte
// that does not belong to a well-formed sequence is written as \x and two
// lowercase hexadecimal digits.
void append_quoted(std::string_view text, std::string& dest);

}  // namespace morvex
