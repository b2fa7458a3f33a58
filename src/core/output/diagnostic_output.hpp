// Diagnostic lines to file descriptor 1, batched through a bounded buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "core/base/padded_text.hpp"
#include "core/base/result.hpp"
#include "core/output/blocking_hook.hpp"

namespace morvex {

// Gathers whole lines and writes them to a file descriptor in batches, so that
// output of any length costs a bounded amount of memory and few system calls.
// Every batch is written under one process-wide lock (that of the C standard
// output stream), so lines from two writers never interleave, and the C
// standard output stream is flushed first, keeping native writers in order.
// Short writes and interrupted calls are retried, and a full non-blocking
// descriptor is waited for. Around each batch, from before the lock is taken
// to after it is released, the writer's `BlockingHook` lets its caller give up
// a lock of its own while the write may block: on a pipe, a socket or a
// terminal, not on a regular file or the null device, which never wait. Before
// such a batch, and when a signal cuts its write short, the hook is asked
// whether to go on (a signal's handler may end the output), in the latter case with
// the stream's lock let go meanwhile; writers with a hook still never cut into
// each other's batches, for they also hold a lock of their own throughout.
//
// A line is built with `append` calls and completed with `end_line`; a line
// that is never ended is never written. Hot loops write whole lines in place
// instead, through a `Room` of the buffer. The buffer holds `kCapacity`
// bytes; a single line longer than that is written straight through, whole.
//
// Once a write fails, the writer stays failed: later lines are dropped and every
// later `end_line`, `renew_room`, `close_room` and `finish` returns the same
// error ("failed printing to stdout: " and the system's description of the
// error). Nothing is written again after a failure. A write cut short by a
// signal goes on unless the hook says stop (`go_on_after_signal`): then the
// writer fails the same way with an error of kind ErrorKind::kInterrupted, and
// what the write had taken stays written, even part of a line.
//
// The destructor writes out whatever complete lines are still buffered and
// ignores a failure: on paths that already fail, the lines printed before the
// failure still reach the output. Call `finish` on the success path to learn
// whether everything was written.
class DiagnosticOutput {
 public:
  // Bytes gathered before a batch is written.
  static constexpr std::size_t kCapacity = 64 * 1024;
  // The process's standard output.
  static constexpr int kStandardOutput = 1;

  // Writes to `fd`, which stays owned by the caller, calling `hook` (if any,
  // owned by the caller and outliving the writer) around each write.
  explicit DiagnosticOutput(int fd = kStandardOutput, BlockingHook* hook = nullptr);
  DiagnosticOutput(const DiagnosticOutput&) = delete;
  DiagnosticOutput& operator=(const DiagnosticOutput&) = delete;
  ~DiagnosticOutput();

  // Adds `text`, unchanged, to the line being built.
  DiagnosticOutput& append(std::string_view text) {
    // The engine appends a few short pieces per line, so the common case is
    // kept inline: room in the buffer and no long line under way.
    if (text.size() <= kCapacity - size_ && long_line_.empty() && failed_errno_ == 0) {
      std::memcpy(buffer_.get() + size_, text.data(), text.size());
      size_ += text.size();
      return *this;
    }
    return append_slow(text);
  }

  // Adds `number` in decimal, without sign, leading zeros or grouping.
  DiagnosticOutput& append(std::uint64_t number);

  // A stretch of memory where whole lines are written in place, for loops
  // that print many short lines: the next line goes at `at`, and `end` is
  // where the room ends. The kPadding bytes past `end` may be overwritten
  // too, so that block copies and fixed-size stores need no exact room.
  struct Room {
    char* at;
    char* end;
  };

  // The room after the buffered lines. Must not be called while a line built
  // with `append` is under way. Until `close_room`, lines are written only
  // through the room, whole, each ending with "\n"; the room's holder keeps
  // `at` in a local variable, so that writing through it never makes the
  // compiler reload the writer's state.
  Room open_room() { return Room{buffer_.get() + size_, buffer_.get() + kCapacity}; }

  // Takes the lines written up to `at` and returns a room for at least `size`
  // bytes: the buffer after its lines are written out, or a separate room
  // for a line longer than the buffer, written whole by the next call.
  // Fails, and drops the lines, when a write fails.
  Result<Room> renew_room(char* at, std::size_t size);

  // Makes sure that `room` holds at least `size` bytes (and its padding),
  // renewing it when not. Inline, so that the room stays in registers on the
  // common path.
  Status<> ensure_room(Room& room, std::size_t size) {
    if (static_cast<std::size_t>(room.end - room.at) >= size) {
      return {};
    }
    MORVEX_ASSIGN_OR_RETURN(room, renew_room(room.at, size));
    return {};
  }

  // Takes the lines written up to `at`, ending the room.
  Status<> close_room(char* at);

  // Ends the current line with "\n"; writes a batch when the buffer is full.
  Status<> end_line() {
    if (size_ < kCapacity && long_line_.empty() && failed_errno_ == 0) {
      buffer_[size_++] = '\n';
      line_start_ = size_;
      return {};
    }
    return end_line_slow();
  }

  // Writes out every complete buffered line.
  Status<> finish();

  // The errno of the write that failed, or 0 while every write succeeded.
  int failed_errno() const { return failed_errno_; }

 private:
  DiagnosticOutput& append_slow(std::string_view text);
  Status<> end_line_slow();
  // Writes buffer_[0, line_start_) and moves the line being built to the
  // front; on failure records the error number and drops everything held.
  void write_complete_lines();
  // Writes `bytes` under the lock; on failure records the error number and
  // drops everything held.
  void write_out(std::string_view bytes);
  // The write itself, under the locks, with the caller's own given up.
  void write_batch(std::string_view bytes);
  Status<> status() const;

  int fd_;
  BlockingHook* hook_;
  // Complete lines in [0, line_start_), then the line being built up to
  // size_; kCapacity bytes and a room's padding.
  std::unique_ptr<char[]> buffer_;
  std::size_t size_ = 0;
  std::size_t line_start_ = 0;
  // The line being built once it no longer fits the buffer, or the room
  // given for a line longer than the buffer; its start stays in the buffer
  // only while empty.
  std::string long_line_;
  // errno of the failed write, 0 while every write succeeded; EINTR when the
  // hook said stop after a signal.
  int failed_errno_ = 0;
};

}  // namespace morvex
