// Reading code point sets out of Unicode Character Database files, for tests.
#pragma once

#include <bitset>
#include <filesystem>
#include <memory>
#include <string_view>

namespace morvex::test_support {

inline constexpr char32_t kCodePointCount = 0x110000;

using CodePointSet = std::bitset<kCodePointCount>;

// The code points that a UCD data file (lines "XXXX[..YYYY] ; value # comment")
// gives `value`, or null when the file cannot be opened. A malformed data
// line fails the calling test and is skipped.
std::unique_ptr<CodePointSet> read_ucd_property(const std::filesystem::path& file,
                                                std::string_view value);

}  // namespace morvex::test_support
