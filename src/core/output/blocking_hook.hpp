// What a caller lets go of while output may wait on the system.
#pragma once

namespace morvex {

// Told around each stretch where output may block in a system call: a write
// to a pipe that another thread drains, or the wait for the stream's lock.
// The Python binding gives up the interpreter's lock there, so that the thread
// that drains the pipe, or another writer, can run meanwhile.
//
// Lock order: `before_blocking` comes before the output takes its stream lock,
// `after_blocking` after it has released it, so that no thread ever waits for
// the stream's lock while holding the caller's lock.
class BlockingHook {
 public:
  virtual void before_blocking() noexcept = 0;
  virtual void after_blocking() noexcept = 0;

 protected:
  ~BlockingHook() = default;
};

// Calls the hook's `before_blocking` on construction and its `after_blocking`
// on destruction; does nothing without a hook.
class BlockingRegion {
 public:
  explicit BlockingRegion(BlockingHook* hook) noexcept : hook_(hook) {
    if (hook_ != nullptr) {
      hook_->before_blocking();
    }
  }
  BlockingRegion(const BlockingRegion&) = delete;
  BlockingRegion& operator=(const BlockingRegion&) = delete;
  ~BlockingRegion() {
    if (hook_ != nullptr) {
      hook_->after_blocking();
    }
  }

 private:
  BlockingHook* hook_;
};

}  // namespace morvex
