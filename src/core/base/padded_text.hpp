// Texts whose storage keeps spare bytes past their end, for loops that read and copy whole words.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string_view>

#include "core/base/error.hpp"

namespace morvex {

// The spare bytes that padded storage keeps past every text it holds: a
// reader may load, and a block copy may read, this many bytes past a text's
// end without a check. Writers that overrun their end in the same way (block
// copies, fixed-size stores) ask their destination for this many bytes more.
inline constexpr std::size_t kPadding = 32;

// A view of a text followed by at least kPadding readable bytes. Only padded
// storage (PaddedBuffer) makes one, so a function that takes a PaddedText
// cannot be handed a text without its padding. Valid as long as the storage
// lives and keeps the bytes; reading it as a std::string_view drops the
// promise.
class PaddedText {
 public:
  // The empty text, followed by zero bytes.
  constexpr PaddedText() : data_(kZeros), size_(0) {}

  const char* data() const { return data_; }
  std::size_t size() const { return size_; }
  std::string_view view() const { return std::string_view(data_, size_); }
  operator std::string_view() const { return view(); }

  // Whether the two texts hold the same bytes.
  friend bool operator==(PaddedText text, std::string_view other) { return text.view() == other; }

 private:
  friend class PaddedBuffer;

  constexpr PaddedText(const char* data, std::size_t size) : data_(data), size_(size) {}

  static constexpr char kZeros[kPadding] = {};

  const char* data_;
  std::size_t size_;
};

// Owned storage for `capacity` bytes and kPadding more after them. The
// capacity's bytes start uninitialised; the padding is zeroed. Move-only.
// Grows in place where the allocator can: large storage is remapped rather
// than copied, so that growing never holds the old and the new storage at
// once.
class PaddedBuffer {
 public:
  // No storage: only a later `grow` gives it bytes.
  PaddedBuffer() = default;
  explicit PaddedBuffer(std::size_t capacity) { resize_storage(capacity); }

  std::size_t capacity() const { return capacity_; }
  char* data() { return bytes_.get(); }
  const char* data() const { return bytes_.get(); }

  // Makes room for `capacity` bytes, at least twice the current capacity,
  // keeping the bytes held so far.
  void grow(std::size_t capacity) {
    resize_storage(capacity > 2 * capacity_ ? capacity : 2 * capacity_);
  }

  // Gives back the capacity beyond the first `size` bytes (and their
  // padding), which is then zeroed.
  void shrink_to(std::size_t size) {
    if (size < capacity_) {
      resize_storage(size);
    }
  }

  // The bytes [at, at + size), which must lie within the capacity. Storage
  // not yet given bytes holds only the empty text, whose padding is then the
  // shared zeros: a list of empty texts never allocates.
  PaddedText text(std::size_t at, std::size_t size) const {
    if (!bytes_) {
      return PaddedText();
    }
    return PaddedText(bytes_.get() + at, size);
  }

 private:
  struct Free {
    void operator()(char* bytes) const { std::free(bytes); }
  };

  // Reallocates to `capacity` bytes and the padding, keeping what fits;
  // throws AllocationFailure when the allocator cannot.
  void resize_storage(std::size_t capacity) {
    if (capacity > std::numeric_limits<std::size_t>::max() - kPadding) {
      throw AllocationFailure(ByteCount{capacity} + kPadding);
    }
    void* moved = std::realloc(bytes_.get(), capacity + kPadding);
    if (moved == nullptr) {
      throw AllocationFailure(ByteCount{capacity} + kPadding);
    }
    static_cast<void>(bytes_.release());
    bytes_.reset(static_cast<char*>(moved));
    capacity_ = capacity;
    std::memset(bytes_.get() + capacity, 0, kPadding);
  }

  std::unique_ptr<char, Free> bytes_;
  std::size_t capacity_ = 0;
};

}  // namespace morvex
