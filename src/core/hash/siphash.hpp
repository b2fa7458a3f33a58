// SipHash, the keyed hash of short inputs by Aumasson and Bernstein.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/hash/word_load.hpp"

namespace morvex {

// The 128-bit secret key: its first eight bytes as k0, the next eight as k1,
// each read little-endian.
struct SipKey {
  std::uint64_t k0 = 0;
  std::uint64_t k1 = 0;

  bool operator==(const SipKey&) const = default;
};

// SipHash-c-d over a message given as 64-bit words: `add` takes each whole
// word, `finish` the last word, which holds the message's last bytes and its
// length in its top byte. A hasher is a small value: one set up for a key can
// be copied to start each message without setting up the key again.
template <int kCompressionRounds, int kFinalizationRounds>
class SipHasher {
 public:
  explicit constexpr SipHasher(SipKey key)
      : v0_(key.k0 ^ 0x736f6d6570736575ULL),
        v1_(key.k1 ^ 0x646f72616e646f6dULL),
        v2_(key.k0 ^ 0x6c7967656e657261ULL),
        v3_(key.k1 ^ 0x7465646279746573ULL) {}

  constexpr void add(std::uint64_t word) {
    v3_ ^= word;
    for (int round = 0; round < kCompressionRounds; ++round) {
      sip_round();
    }
    v0_ ^= word;
  }

  constexpr std::uint64_t finish(std::uint64_t last_word) {
    add(last_word);
    v2_ ^= 0xff;
    for (int round = 0; round < kFinalizationRounds; ++round) {
      sip_round();
    }
    return v0_ ^ v1_ ^ v2_ ^ v3_;
  }

 private:
  constexpr void sip_round() {
    v0_ += v1_;
    v2_ += v3_;
    v1_ = std::rotl(v1_, 13);
    v3_ = std::rotl(v3_, 16);
    v1_ ^= v0_;
    v3_ ^= v2_;
    v0_ = std::rotl(v0_, 32);
    v2_ += v1_;
    v0_ += v3_;
    v1_ = std::rotl(v1_, 17);
    v3_ = std::rotl(v3_, 21);
    v1_ ^= v2_;
    v3_ ^= v0_;
    v2_ = std::rotl(v2_, 32);
  }

  std::uint64_t v0_;
  std::uint64_t v1_;
  std::uint64_t v2_;
  std::uint64_t v3_;
};

// The variant with one compression round and three finalization rounds: fast
// on the short keys of hash tables, and still a keyed function that whoever
// does not know the key cannot make collide.
using SipHasher13 = SipHasher<1, 3>;

// The last word of a message of `size` bytes whose last size % 8 bytes are
// `tail`, zero above them.
constexpr std::uint64_t sip_last_word(std::size_t size, std::uint64_t tail) {
  return static_cast<std::uint64_t>(size) << 56 | tail;
}

// SipHash-c-d of `bytes` from the hasher `start`, set up for its key.
template <int kCompressionRounds, int kFinalizationRounds>
std::uint64_t sip_hash(SipHasher<kCompressionRounds, kFinalizationRounds> start,
                       std::string_view bytes) {
  const std::size_t whole = bytes.size() & ~std::size_t{7};
  for (std::size_t at = 0; at < whole; at += 8) {
    start.add(load_word(bytes.data() + at));
  }
  std::uint64_t tail = 0;
  for (std::size_t at = bytes.size(); at > whole; --at) {
    tail = tail << 8 | static_cast<unsigned char>(bytes[at - 1]);
  }
  return start.finish(sip_last_word(bytes.size(), tail));
}

}  // namespace morvex
