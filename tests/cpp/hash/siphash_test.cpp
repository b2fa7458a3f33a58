// Tests of SipHash against published values, and of the keyed hash of texts built on it.
#include "core/hash/siphash.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace morvex {
namespace {

// The bytes 0, 1, ..., size - 1.
std::string counting_bytes(std::size_t size) {
  std::string bytes;
  for (std::size_t k = 0; k < size; ++k) {
    bytes.push_back(static_cast<char>(k));
  }
  return bytes;
}

// The key 00 01 02 ... 0f of the algorithm's paper, read as its two words.
constexpr SipKey kCountingKey{0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL};

struct Vector {
  std::size_t size;
  std::uint64_t hash;
};

// SipHash-2-4 under the counting key, of the counting bytes: the 15-byte
// message is the worked example of the paper's appendix; the shorter ones
// open the table of test vectors published with it.
TEST(SipHashTest, TwoFourMatchesThePublishedValues) {
  for (const Vector& vector : {Vector{15, 0xa129ca6149be45e5ULL}, Vector{0, 0x726fdb47dd0e0e31ULL},
                               Vector{1, 0x74f839c593dc67fdULL}, Vector{2, 0x0d6c8009d9a94f5aULL},
                               Vector{3, 0x85676696d7fb7e2dULL}}) {
    EXPECT_EQ(sip_hash(SipHasher<2, 4>(kCountingKey), counting_bytes(vector.size)), vector.hash)
        << vector.size;
  }
}

// SipHash-1-3 under the all-zero key, of the counting bytes across every way
// a message ends (no tail, a tail of one to seven bytes, several words): the
// values that CPython, whose str and bytes hash is SipHash-1-3, gives with
// PYTHONHASHSEED=0 (a zero key) for `hash(bytes(range(size)))`.
TEST(SipHashTest, OneThreeMatchesAnIndependentImplementation) {
  for (const Vector& vector : {Vector{1, 0x68a914128e01e473ULL}, Vector{7, 0x2f098ab0c751325aULL},
                               Vector{8, 0xead411e67ebe2eeaULL}, Vector{15, 0xf30eb725bb91c9eaULL},
                               Vector{16, 0x8972188433a5c5b7ULL}, Vector{17, 0x4883c49a2c009c1dULL},
                               Vector{63, 0x385d3e39e5f37359ULL}}) {
    EXPECT_EQ(sip_hash(SipHasher13(SipKey{}), counting_bytes(vector.size)), vector.hash)
        << vector.size;
  }
}

// Every bit of the key matters.
TEST(SipHashTest, EveryKeyBitChangesTheHash) {
  const std::string message = "DET+N";
  const std::uint64_t reference = sip_hash(SipHasher13(kCountingKey), message);
  for (int bit = 0; bit < 128; ++bit) {
    SipKey key = kCountingKey;
    (bit < 64 ? key.k0 : key.k1) ^= std::uint64_t{1} << (bit % 64);
    EXPECT_NE(sip_hash(SipHasher13(key), message), reference) << bit;
  }
}

}  // namespace
}  // namespace morvex
