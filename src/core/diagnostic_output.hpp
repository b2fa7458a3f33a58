// Diagnostic lines to file descriptor 1, batched through a bounded buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace morvex {

// Gathers whole lines and writes them to a file descriptor in batches, so that
// output of any length costs a bounded amount of memory and few system calls.
// Every batch is written under one process-wide lock (that of the C standard
// output stream), so lines from two writers never interleave, and the C
// standard output stream is flushed first, keeping native writers in order.
// Short writes and interrupted calls are retried.
//
// A line is built with `append` calls and completed with `end_line`; a line
// that is never ended is never written. The buffer holds about `kCapacity`
// bytes; a single line longer than that is written straight through, whole.
//
// Once a write fails, the writer stays failed: later lines are dropped and every
// later `end_line` and `finish` returns the same error ("failed printing to
// stdout: " and the system's description of the error). Nothing is written
// again after a failure.
//
// The destructor writes out whatever complete lines are still buffered and
// ignores a failure: on paths that already fail, the lines printed before the
// failure still reach the output. Call `finish` on the success path to learn
// whether everything was written.
class DiagnosticOutput {
 public:
  // Bytes gathered before a batch is written.
  static constexpr std::size_t kCapacity = 64 * 1024;

  // Writes to `fd`, which stays owned by the caller.
  explicit DiagnosticOutput(int fd = 1);
  DiagnosticOutput(const DiagnosticOutput&) = delete;
  DiagnosticOutput& operator=(const DiagnosticOutput&) = delete;
  ~DiagnosticOutput();

  // Adds `text`, unchanged, to the line being built.
  DiagnosticOutput& append(std::string_view text);
  // Adds `number` in decimal, without sign, leading zeros or grouping.
  DiagnosticOutput& append(std::uint64_t number);

  // Ends the current line with "\n"; writes a batch when the buffer is full.
  Status<> end_line();

  // Writes out every complete buffered line.
  Status<> finish();

 private:
  // Writes buffer_[0, line_start_) and drops it from the buffer; on failure
  // records the error number and drops the whole buffer.
  void write_complete_lines();
  Status<> status() const;

  int fd_;
  // Complete lines, then the line being built from line_start_ on.
  std::string buffer_;
  std::size_t line_start_ = 0;
  // errno of the failed write, 0 while every write succeeded.
  int failed_errno_ = 0;
};

}  // namespace morvex
