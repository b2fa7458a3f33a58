// The process's secret key for the hash tables of rules.
#pragma once

#include "core/hash/siphash.hpp"

namespace morvex {

// A key drawn once per process, on first use: derived from the random bytes
// the kernel gives the process at its start where it gives some (Linux), so
// that every module file of the process holds the same; else from the
// system's random source. Tables hashed with it spread any set of keys evenly: whoever writes
// the keys cannot know it, so cannot make them collide.
SipKey process_hash_key();

}  // namespace morvex
