// Diagnostic lines to file descriptor 1, batched through a bounded buffer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace morvex {

// Gathers whole lines and writes them to a file descriptor in batches, so that
// output of any length costs a bounded amount of memory and few system calls.
// Every batch is written under one process-wide lock, so lines from two
// writers never interleave. The first write of a writer flushes the C standard
// output stream, keeping native writers in order.
//
// A line is built with `append` calls and completed with `end_line`. Once a
// write fails, the writer stays failed: later lines are dropped and every
// later `end_line` and `finish` returns the same error ("failed printing to
// stdout: " and the system's description of the error).
//
// The destructor writes out whatever complete lines are still buffered and
// ignores a failure: on paths that already fail, the lines printed before the
// failure still reach the output. Call `finish` on the success path to learn
// whether everything was written.
class DiagnosticOutput {
 public:
  explicit DiagnosticOutput(int fd = 1);
  DiagnosticOutput(const DiagnosticOutput&) = delete;
  DiagnosticOutput& operator=(const DiagnosticOutput&) = delete;
  ~DiagnosticOutput();

  DiagnosticOutput& append(std::string_view text);
  DiagnosticOutput& append(std::uint64_t number);

  // Ends the current line with "\n"; writes a batch when the buffer is full.
  Status<> end_line();

  // Writes out every buffered line.
  Status<> finish();

 private:
  // (implementation-defined members)
};

}  // namespace morvex
