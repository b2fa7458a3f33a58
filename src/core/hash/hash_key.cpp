// The process's secret key for the hash tables of rules, drawn once.
#include "core/hash/hash_key.hpp"

#include <chrono>

#include "core/platform/system.hpp"

namespace morvex {

namespace {

SipKey draw_key() {
  SipKey key;
  std::uint64_t words[2];
  if (fill_from_system_random(words, sizeof words)) {
    key.k0 = words[0];
    key.k1 = words[1];
    return key;
  }
  // No random source at all: a key made from what differs between runs (the
  // clock, and where the loader placed this code and the stack)
  // is weaker, but still unknown to whoever wrote the rules beforehand.
  const int on_stack = 0;
  const SipHasher13 mixer(SipKey{});
  SipHasher13 first = mixer;
  first.add(static_cast<std::uint64_t>(
      std::chrono::high_resolution_clock::now().time_since_epoch().count()));
  key.k0 = first.finish(reinterpret_cast<std::uintptr_t>(&on_stack));
  SipHasher13 second = mixer;
  second.add(key.k0);
  key.k1 = second.finish(reinterpret_cast<std::uintptr_t>(&draw_key));
  return key;
}

}  // namespace

SipKey process_hash_key() {
  // Initialised once, thread-safely, on first use.
  static const SipKey key = draw_key();
  return key;
}

}  // namespace morvex
