// Holding the lock of a C standard stream.
#pragma once

#include <cstdio>

namespace morvex {

// Holds the lock of a C stream (stdout, stderr), which every stdio writer of
// the process takes too, so that what is written under it never interleaves
// with another writer's text.
class StreamLock {
 public:
  explicit StreamLock(std::FILE* stream);
  StreamLock(const StreamLock&) = delete;
  StreamLock& operator=(const StreamLock&) = delete;
  ~StreamLock();

 private:
  std::FILE* stream_;
};

}  // namespace morvex
