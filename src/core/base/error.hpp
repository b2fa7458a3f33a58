// The core's error value: what went wrong, and where the failed check stands.
#pragma once

#include <cstdint>
#include <new>
#include <string>

#include "core/base/source_position.hpp"

namespace morvex {

enum class ErrorKind {
  // A failed internal check: the call is abandoned and surfaces as the
  // module's fatal exception.
  kFatal,
  // An allocation that could not be met: surfaces as MemoryError.
  kOutOfMemory,
  // A wait on the system that the caller chose to end when a signal cut it
  // short (see BlockingHook): the binding raises what the caller's signal
  // handler raised.
  kInterrupted,
};

class Error {
 public:
  static Error fatal(std::string message, SourcePosition where = SourcePosition::current());
  static Error out_of_memory(std::string message, SourcePosition where = SourcePosition::current());
  static Error interrupted(std::string message, SourcePosition where = SourcePosition::current());

  ErrorKind kind() const { return kind_; }
  const std::string& message() const { return message_; }
  const SourcePosition& where() const { return where_; }

 private:
  Error(ErrorKind kind, std::string message, SourcePosition where)
      : kind_(kind), message_(std::move(message)), where_(where) {}

  ErrorKind kind_;
  std::string message_;
  SourcePosition where_;
};

// "index out of bounds: the len is {len} but the index is {index}".
Error index_out_of_bounds(std::uint64_t len, std::uint64_t index,
                          SourcePosition where = SourcePosition::current());

// A byte count that may exceed 64 bits: a caller may ask for more elements
// than any address space holds.
__extension__ using ByteCount = unsigned __int128;

// "memory allocation of {bytes} bytes failed".
Error allocation_failed(ByteCount bytes, SourcePosition where = SourcePosition::current());

// Thrown by storage that grows deep inside a loop, where returning an error
// at every step would cost more than the step: an allocation of `bytes` that
// could not be met. The call gate reports it as allocation_failed does.
class AllocationFailure : public std::bad_alloc {
 public:
  explicit AllocationFailure(ByteCount bytes)
      : high_(static_cast<std::uint64_t>(bytes >> 64)), low_(static_cast<std::uint64_t>(bytes)) {}

  ByteCount bytes() const { return ByteCount{high_} << 64 | low_; }

 private:
  // Two halves: some targets align exception objects to 8 bytes only, less
  // than a 128-bit member needs.
  std::uint64_t high_;
  std::uint64_t low_;
};

}  // namespace morvex
