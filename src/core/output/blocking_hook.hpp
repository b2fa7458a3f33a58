// What a caller lets go of while output may wait on the system.
#pragma once

namespace morvex {

// Told around each stretch where output may block in a system call: a write
// to a pipe that another thread drains, or the wait for the stream's lock.
// The Python binding gives up the interpreter's lock there, so that the thread
// that drains the pipe, or another writer, can run meanwhile.
//
// Lock order: `before_blocking` comes before the output takes its stream lock,
// `after_blocking` after it has released it, and `go_on_after_signal` is asked
// with the stream's lock let go, so that no thread ever waits for the stream's
// lock while holding the caller's lock.
//
// Signals: the hook says whether the output goes on, before each stretch (for
// a signal that came while the caller computed) and within it whenever a
// signal may have cut the write or its wait short. The binding runs the
// interpreter's signal handlers there, as the interpreter's own os.write
// does, and stops when one raises; the output then fails with an error of
// kind ErrorKind::kInterrupted, and the bytes written so far stay written.
class BlockingHook {
 public:
  // Returns whether the output goes on; `after_blocking` follows either way.
  virtual bool before_blocking() noexcept = 0;
  virtual void after_blocking() noexcept = 0;
  // Asked between the two: whether the output goes on waiting.
  virtual bool go_on_after_signal() noexcept = 0;

 protected:
  ~BlockingHook() = default;
};

// Calls the hook's `before_blocking` on construction and its `after_blocking`
// on destruction; does nothing without a hook.
class BlockingRegion {
 public:
  explicit BlockingRegion(BlockingHook* hook) noexcept
      : hook_(hook), go_on_(hook_ == nullptr || hook_->before_blocking()) {}
  BlockingRegion(const BlockingRegion&) = delete;
  BlockingRegion& operator=(const BlockingRegion&) = delete;
  ~BlockingRegion() {
    if (hook_ != nullptr) {
      hook_->after_blocking();
    }
  }

  // Whether the hook let the output go on.
  bool go_on() const { return go_on_; }

 private:
  BlockingHook* hook_;
  bool go_on_;
};

}  // namespace morvex
