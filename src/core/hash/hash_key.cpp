// The process's secret key for the hash tables of rules, drawn once.
#include "core/hash/hash_key.hpp"

#include <chrono>

#include "core/platform/system.hpp"

namespace morvex {

namespace {

SipKey draw_key() {
  SipKey key;
  std::uint64_t words[2];
  static_assert(sizeof words == kProcessStartRandomSize);
  if (copy_process_start_random(words)) {
    // Every module file of the process derives the same key, so that their
    // rule tables, and the label-rule lines printed in their order, agree.
    // The bytes serve the C library too (its stack guard): they key a hash
    // whose outputs tell nothing of them, and are never the key themselves.
    const SipHasher13 derive(SipKey{words[0], words[1]});
    SipHasher13 first = derive;
    key.k0 = first.finish(1);
    SipHasher13 second = derive;
    key.k1 = second.finish(2);
    return key;
  }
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
