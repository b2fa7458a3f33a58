// Rule keys crafted to collide: solving libstdc++'s unkeyed hash, or searching for a property.
#include "support/crafted_keys.hpp"

#include <cstring>
#include <string_view>

namespace morvex::test_support {

namespace {

// libstdc++'s std::hash of byte strings on 64-bit targets (_Hash_bytes):
// each whole word w enters as state = (state ^ mix(w)) * kMultiplier, with
// mix(w) = shift_mix(w * kMultiplier) * kMultiplier; the state starts from a
// fixed seed and the length, and the final value depends on the last state
// only. Every step can be undone, so the second word of a key can be solved
// for any last state wanted.
constexpr std::uint64_t kMultiplier = 0xc6a4a7935bd1e995ULL;
constexpr std::uint64_t kSeed = 0xc70f6907ULL;
constexpr std::size_t kKeySize = 16;

constexpr std::uint64_t shift_mix(std::uint64_t value) { return value ^ (value >> 47); }

constexpr std::uint64_t inverse(std::uint64_t odd) {
  // Newton's iteration doubles the correct low bits at every step.
  std::uint64_t inverse = odd;
  for (int step = 0; step < 6; ++step) {
    inverse *= 2 - odd * inverse;
  }
  return inverse;
}

constexpr std::uint64_t kInverseMultiplier = inverse(kMultiplier);
static_assert(kMultiplier * kInverseMultiplier == 1);

constexpr std::uint64_t mix(std::uint64_t word) {
  return shift_mix(word * kMultiplier) * kMultiplier;
}

// shift_mix undoes itself: the top 17 bits it leaves as they are hold all the
// bits that it shifts down.
constexpr std::uint64_t unmix(std::uint64_t mixed) {
  return shift_mix(mixed * kInverseMultiplier) * kInverseMultiplier;
}

std::uint64_t as_word(const char* bytes) {
  std::uint64_t word;
  std::memcpy(&word, bytes, 8);
  return word;
}

bool ascii_without_separator(const char* bytes, std::size_t size) {
  for (std::size_t k = 0; k < size; ++k) {
    const auto byte = static_cast<unsigned char>(bytes[k]);
    if (byte >= 0x80 || byte == '+') {
      return false;
    }
  }
  return true;
}

// The first word of the n-th candidate key: n in base 64, in letters, digits
// and two punctuation marks.
void first_word(std::uint64_t n, char* bytes) {
  static constexpr char kDigits[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_";
  for (int k = 0; k < 8; ++k) {
    bytes[k] = kDigits[n % 64];
    n /= 64;
  }
}

}  // namespace

std::vector<std::string> keys_sharing_std_hash(std::size_t count) {
  const std::uint64_t start = kSeed ^ (kKeySize * kMultiplier);
  const std::uint64_t wanted_last_state = 0x5eed5eed5eed5eedULL;
  std::vector<std::string> keys;
  char key[kKeySize];
  for (std::uint64_t n = 0; keys.size() < count; ++n) {
    first_word(n, key);
    const std::uint64_t state = (start ^ mix(as_word(key))) * kMultiplier;
    const std::uint64_t second = unmix((wanted_last_state * kInverseMultiplier) ^ state);
    std::memcpy(key + 8, &second, 8);
    if (ascii_without_separator(key + 8, 8)) {
      keys.emplace_back(key, kKeySize);
    }
  }
  const std::size_t shared = std::hash<std::string_view>{}(keys.front());
  for (const std::string& crafted : keys) {
    if (std::hash<std::string_view>{}(crafted) != shared) {
      return {};
    }
  }
  return keys;
}

std::vector<std::string> keys_where(std::size_t count,
                                    const std::function<bool(std::string_view)>& wanted) {
  std::vector<std::string> keys;
  char key[kKeySize];
  std::memcpy(key + 8, "crafted!", 8);
  for (std::uint64_t n = 0; keys.size() < count; ++n) {
    first_word(n, key);
    if (wanted(std::string_view(key, kKeySize))) {
      keys.emplace_back(key, kKeySize);
    }
  }
  return keys;
}

}  // namespace morvex::test_support
