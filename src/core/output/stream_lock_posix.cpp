// Holding the lock of a C standard stream, with flockfile.
#include "core/output/stream_lock.hpp"

#include <stdio.h>

namespace morvex {

StreamLock::StreamLock(std::FILE* stream) : stream_(stream) { flockfile(stream_); }

StreamLock::~StreamLock() { funlockfile(stream_); }

}  // namespace morvex
