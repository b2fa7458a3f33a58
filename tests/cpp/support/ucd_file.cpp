// A small UCD file reader, written apart from the table generator so that each checks the other.
#include "support/ucd_file.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <fstream>
#include <optional>
#include <string>

namespace morvex::test_support {
namespace {

// Leading spaces and tabs are dropped, and a trailing '\r' is dropped along with trailing blanks,
// so data lines ending in CRLF compare equal to `value`. A piece made only of blanks gives an
// empty view.
std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) {
    return {};
  }
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// The whole piece must be hexadecimal. from_chars rejects an empty piece, and a partial parse
// fails the end check. Values from 0x110000 upward are rejected so they can never index the
// bitset.
std::optional<char32_t> parse_code_point(std::string_view hex) {
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(hex.data(), hex.data() + hex.size(), value, 16);
  if (error != std::errc() || end != hex.data() + hex.size() || value >= kCodePointCount) {
    return std::nullopt;
  }
  return static_cast<char32_t>(value);
}

}  // namespace

// Text from the first '#' on is dropped; when there is none, find gives npos and the whole line
// stays. The value after ';' must match `value` exactly once trimmed. Lines giving another value
// are skipped before their range is parsed, so a bad range is reported only on a matching line.
std::unique_ptr<CodePointSet> read_ucd_property(const std::filesystem::path& file,
                                                std::string_view value) {
  std::ifstream stream(file);
  if (!stream) {
    return nullptr;
  }
  auto set = std::make_unique<CodePointSet>();
  std::string line;
  int line_number = 0;
  while (std::getline(stream, line)) {
    ++line_number;
    const std::string_view data = trim(std::string_view(line).substr(0, line.find('#')));
    if (data.empty()) {
      continue;
    }
    const auto semicolon = data.find(';');
    if (semicolon == std::string_view::npos) {
      ADD_FAILURE() << file << ":" << line_number << ": no ';' in " << line;
      continue;
    }
    if (trim(data.substr(semicolon + 1)) != value) {
      continue;
    }
    const std::string_view range = trim(data.substr(0, semicolon));
    const auto dots = range.find("..");
    const auto first = parse_code_point(range.substr(0, dots));
    const auto last =
        dots == std::string_view::npos ? first : parse_code_point(range.substr(dots + 2));
    if (!first || !last || *last < *first) {
      ADD_FAILURE() << file << ":" << line_number << ": bad range in " << line;
      continue;
    }
    // The range is inclusive at both ends. Because `last` is below 0x110000, the increment past it
    // cannot wrap char32_t.
    for (char32_t code_point = *first; code_point <= *last; ++code_point) {
      set->set(code_point);
    }
  }
  return set;
}

}  // namespace morvex::test_support
