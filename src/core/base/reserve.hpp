// Reserving storage up front, with an out-of-memory error value instead of a throw.
#pragma once

#include <cstddef>
#include <new>
#include <stdexcept>

#include "core/base/result.hpp"

namespace morvex {

// Reserves room for `count` elements in `container` (a vector or a string).
// A request that no allocator can meet becomes the "memory allocation of {n}
// bytes failed" error, with n the bytes the request needed.
template <class Container>
Status<> try_reserve(Container& container, std::size_t count,
                     SourcePosition where = SourcePosition::current()) {
  using Element = typename Container::value_type;
  try {
    if (count > container.max_size()) {
      throw std::length_error("too many elements");
    }
    container.reserve(count);
  } catch (const std::bad_alloc&) {
    return allocation_failed(static_cast<ByteCount>(count) * sizeof(Element), where);
  } catch (const std::length_error&) {
    return allocation_failed(static_cast<ByteCount>(count) * sizeof(Element), where);
  }
  return {};
}

}  // namespace morvex
