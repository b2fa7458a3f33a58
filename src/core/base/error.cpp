// Constructors of the core's error values and their fixed messages.
#include "core/base/error.hpp"

#include <algorithm>

namespace morvex {

// Builds the core's error values: three named constructors each tag a message and the failing
// call's source position with one error kind, and two helpers compose the fixed messages for an
// index past a length and for a failed allocation. The allocation helper formats its 128-bit byte
// count with its own digit loop, since std::to_string has no overload for that type.
Error Error::fatal(std::string message, SourcePosition where) {
  return Error(ErrorKind::kFatal, std::move(message), where);
}

Error Error::out_of_memory(std::string message, SourcePosition where) {
  return Error(ErrorKind::kOutOfMemory, std::move(message), where);
}

Error Error::interrupted(std::string message, SourcePosition where) {
  return Error(ErrorKind::kInterrupted, std::move(message), where);
}

Error index_out_of_bounds(std::uint64_t len, std::uint64_t index, SourcePosition where) {
  return Error::fatal("index out of bounds: the len is " + std::to_string(len) +
                          " but the index is " + std::to_string(index),
                      where);
}

namespace {

std::string to_decimal(ByteCount value) {
  std::string digits;
  // A do-while runs at least once, so zero still yields the single digit "0".
  do {
    digits.push_back(static_cast<char>('0' + static_cast<int>(value % 10)));
    value /= 10;
  } while (value != 0);
  // Digits are produced least significant first: 205 pushes '5', '0', '2', and reversing gives
  // "205".
  std::reverse(digits.begin(), digits.end());
  return digits;
}

}  // namespace

Error allocation_failed(ByteCount bytes, SourcePosition where) {
  return Error::out_of_memory("memory allocation of " + to_decimal(bytes) + " bytes failed", where);
}

}  // namespace morvex
