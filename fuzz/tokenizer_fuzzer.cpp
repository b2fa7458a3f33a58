// Fuzz target: the tokenizer keeps every character that is not white space, in well-formed tokens.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/text/tokenizer.hpp"
#include "support/utf8_encoding.hpp"

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Unicode's White_Space code points, written out here rather than taken from
// the core's tables, so the check does not share the code under test.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Decodes `bytes` one branch at a time. Each ill-formed sequence becomes one
// U+FFFD covering its maximal well-formed prefix (at least one byte), the
// count that Python's "replace" handler gives. `well_formed` tells whether
// none was found.
std::vector<char32_t> decode(std::string_view bytes, bool* well_formed = nullptr) {
  std::vector<char32_t> out;
  bool clean = true;
  std::size_t at = 0;
  while (at < bytes.size()) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    const unsigned lead = byte(at);
    std::size_t length = 0;
    char32_t value = 0;
    unsigned low = 0x80;
    unsigned high = 0xBF;
    if (lead < 0x80) {
      out.push_back(lead);
      ++at;
      continue;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      value = lead & 0x0F;
      low = lead == 0xE0 ? 0xA0 : 0x80;
      high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      value = lead & 0x07;
      low = lead == 0xF0 ? 0x90 : 0x80;
      high = lead == 0xF4 ? 0x8F : 0xBF;
    }
    std::size_t taken = 1;
    bool ok = length != 0;
    while (ok && taken < length) {
      if (at + taken >= bytes.size()) {
        ok = false;
        break;
      }
      const unsigned next = byte(at + taken);
      const unsigned lo = taken == 1 ? low : 0x80;
      const unsigned hi = taken == 1 ? high : 0xBF;
      if (next < lo || next > hi) {
        ok = false;
        break;
      }
      value = (value << 6) | (next & 0x3F);
      ++taken;
    }
    out.push_back(ok ? value : kReplacement);
    clean = clean && ok;
    at += taken;
  }
  if (well_formed != nullptr) {
    *well_formed = clean;
  }
  return out;
}

std::string encode(const std::vector<char32_t>& code_points) {
  std::string out;
  for (const char32_t c : code_points) {
    morvex::test_support::append_utf8(c, out);
  }
  return out;
}

[[noreturn]] void fail(const char* what, std::size_t token) {
  std::fprintf(stderr, "tokenizer property broken: %s (token %zu)\n", what, token);
  std::abort();
}

// Checks the tokens of `text`, which is well-formed, and returns them.
std::vector<std::string> checked_tokens(std::string_view text) {
  const morvex::TokenList tokens = morvex::tokenize(text);
  std::unordered_map<char32_t, std::int64_t> balance;
  for (const char32_t c : decode(text)) {
    if (!is_white_space(c)) {
      ++balance[c];
    }
  }
  std::vector<std::string> out;
  for (std::size_t t = 0; t < tokens.size(); ++t) {
    const std::string_view token = tokens[t];
    if (token.empty()) {
      fail("empty token", t);
    }
    bool well_formed = false;
    for (const char32_t c : decode(token, &well_formed)) {
      if (is_white_space(c)) {
        fail("white space in a token", t);
      }
      --balance[c];
    }
    if (!well_formed) {
      fail("ill-formed UTF-8 in a token", t);
    }
    out.emplace_back(token);
  }
  for (const auto& [c, count] : balance) {
    if (count != 0) {
      std::fprintf(stderr, "U+%04X: %lld more in the text than in the tokens\n",
                   static_cast<unsigned>(c), static_cast<long long>(count));
      fail("characters lost or added", tokens.size());
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string repaired = encode(decode(bytes));
  const std::vector<std::string> expected = checked_tokens(repaired);
  // Raw bytes read each ill-formed sequence as U+FFFD: the same tokens as
  // the repaired text.
  const morvex::TokenList raw = morvex::tokenize(bytes);
  if (raw.size() != expected.size()) {
    fail("raw bytes give another token count than the repaired text", raw.size());
  }
  for (std::size_t t = 0; t < raw.size(); ++t) {
    if (raw[t] != expected[t]) {
      fail("raw bytes give another token than the repaired text", t);
    }
  }
  return 0;
}
