// Batched, locked writing of diagnostic lines to a file descriptor.
#include "core/output/diagnostic_output.hpp"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "core/platform/system.hpp"

namespace morvex {

namespace {

// Held for a whole batch by the writers that have a hook: while one lets the
// stream's lock go to ask its hook after a signal, no other such writer cuts
// into its batch. Taken after `before_blocking`, so that no thread waits for
// it while holding its caller's lock; recursive, since a signal handler that
// the hook runs may print through a writer of its own, on the same thread.
std::recursive_mutex& hooked_batches() {
  static std::recursive_mutex mutex;
  return mutex;
}

// Asks the hook whether a write cut short by a signal goes on, with the
// stream's lock let go meanwhile: the hook may wait for its caller's lock,
// whose holder may be waiting for the stream's.
class SignalsToHook final : public SignalCheck {
 public:
  SignalsToHook(BlockingHook& hook, StreamLock& lock) : hook_(hook), lock_(lock) {}

  bool go_on() override {
    lock_.let_go();
    const bool go_on = hook_.go_on_after_signal();
    lock_.take_back();
    return go_on;
  }

 private:
  BlockingHook& hook_;
  StreamLock& lock_;
};

}  // namespace

DiagnosticOutput::DiagnosticOutput(int fd, BlockingHook* hook)
    : fd_(fd),
      // A file or the null device takes every write at once: the caller's
      // lock need not be given up, which costs a little at every batch.
      hook_(hook != nullptr && !writes_never_wait_for_a_reader(fd) ? hook : nullptr),
      buffer_(std::make_unique_for_overwrite<char[]>(kCapacity + kPadding)) {}

DiagnosticOutput::~DiagnosticOutput() {
  if (failed_errno_ == 0) {
    write_complete_lines();
  }
}

DiagnosticOutput& DiagnosticOutput::append(std::uint64_t number) {
  char digits[20];
  const auto result = std::to_chars(digits, digits + sizeof digits, number);
  return append(std::string_view(digits, static_cast<std::size_t>(result.ptr - digits)));
}

DiagnosticOutput& DiagnosticOutput::append_slow(std::string_view text) {
  if (failed_errno_ != 0) {
    return *this;
  }
  if (!long_line_.empty()) {
    long_line_.append(text);
    return *this;
  }
  // Make room by writing the complete lines first, so that only a single line
  // longer than the buffer ever leaves it.
  write_complete_lines();
  if (failed_errno_ != 0) {
    return *this;
  }
  if (text.size() <= kCapacity - size_) {
    std::memcpy(buffer_.get() + size_, text.data(), text.size());
    size_ += text.size();
    return *this;
  }
  long_line_.reserve(size_ + text.size());
  long_line_.assign(buffer_.get(), size_);
  long_line_.append(text);
  size_ = 0;
  return *this;
}

Status<> DiagnosticOutput::end_line_slow() {
  if (failed_errno_ != 0) {
    return status();
  }
  if (long_line_.empty()) {
    // The buffer is full: the line being built moves to the front.
    write_complete_lines();
    if (failed_errno_ != 0) {
      return status();
    }
    if (size_ < kCapacity) {
      buffer_[size_++] = '\n';
      line_start_ = size_;
      return {};
    }
    long_line_.assign(buffer_.get(), size_);
    size_ = 0;
  }
  long_line_.push_back('\n');
  write_out(long_line_);
  // The long line's storage goes back at once: only the buffer stays bounded.
  std::string().swap(long_line_);
  return status();
}

Result<DiagnosticOutput::Room> DiagnosticOutput::renew_room(char* at, std::size_t size) {
  MORVEX_TRY(close_room(at));
  if (failed_errno_ == 0) {
    write_complete_lines();
  }
  MORVEX_TRY(status());
  if (size <= kCapacity) {
    return open_room();
  }
  long_line_.resize(size + kPadding);
  return Room{long_line_.data(), long_line_.data() + size};
}

Status<> DiagnosticOutput::close_room(char* at) {
  if (failed_errno_ != 0) {
    return status();
  }
  if (long_line_.empty()) {
    size_ = static_cast<std::size_t>(at - buffer_.get());
    line_start_ = size_;
    return {};
  }
  // A line longer than the buffer: written straight through, whole.
  long_line_.resize(static_cast<std::size_t>(at - long_line_.data()));
  write_out(long_line_);
  std::string().swap(long_line_);
  return status();
}

Status<> DiagnosticOutput::finish() {
  if (failed_errno_ == 0) {
    write_complete_lines();
  }
  return status();
}

void DiagnosticOutput::write_complete_lines() {
  if (line_start_ == 0) {
    return;
  }
  write_out(std::string_view(buffer_.get(), line_start_));
  if (failed_errno_ != 0) {
    return;
  }
  std::memmove(buffer_.get(), buffer_.get() + line_start_, size_ - line_start_);
  size_ -= line_start_;
  line_start_ = 0;
}

void DiagnosticOutput::write_batch(std::string_view bytes) {
  std::unique_lock<std::recursive_mutex> batch;
  if (hook_ != nullptr) {
    batch = std::unique_lock(hooked_batches());
  }
  StreamLock lock(stdout);
  // Whatever stdio holds was printed before us and must come out first. Its
  // own failure concerns its own writer: ours is reported by our write.
  std::fflush(stdout);
  if (hook_ == nullptr) {
    failed_errno_ = write_all(fd_, bytes);
  } else {
    SignalsToHook signals(*hook_, lock);
    failed_errno_ = write_all(fd_, bytes, &signals);
  }
}

void DiagnosticOutput::write_out(std::string_view bytes) {
  {
    // The caller gives up its own lock before the stream's lock is taken and
    // takes it back after that one is released: no thread ever waits for the
    // stream's lock while holding the caller's.
    const BlockingRegion blocking(hook_);
    if (blocking.go_on()) {
      write_batch(bytes);
    } else {
      failed_errno_ = EINTR;
    }
  }
  if (failed_errno_ != 0) {
    // Dropped, not kept for a retry: nothing may be printed twice.
    size_ = 0;
    line_start_ = 0;
    std::string().swap(long_line_);
  }
}

Status<> DiagnosticOutput::status() const {
  if (failed_errno_ == 0) {
    return {};
  }
  if (failed_errno_ == EINTR) {
    return Error::interrupted("stopped printing to stdout: " + describe_errno(EINTR));
  }
  return Error::fatal("failed printing to stdout: " + describe_errno(failed_errno_));
}

}  // namespace morvex
