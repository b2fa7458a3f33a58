// Holding the lock of a C standard stream, with the C runtime's _lock_file.
#include "core/output/stream_lock.hpp"

#include <stdio.h>

namespace morvex {

StreamLock::StreamLock(std::FILE* stream) : stream_(stream) { _lock_file(stream_); }

StreamLock::~StreamLock() { _unlock_file(stream_); }

}  // namespace morvex
