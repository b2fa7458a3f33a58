// Texts whose storage keeps spare bytes past their end, for loops that read and copy whole words.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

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
class PaddedBuffer {
 public:
  // No storage: only a later `grow` gives it bytes.
  PaddedBuffer() = default;
  explicit PaddedBuffer(std::size_t capacity)
      : bytes_(std::make_unique_for_overwrite<char[]>(capacity + kPadding)), capacity_(capacity) {
    std::memset(bytes_.get() + capacity, 0, kPadding);
  }

  std::size_t capacity() const { return capacity_; }
  char* data() { return bytes_.get(); }
  const char* data() const { return bytes_.get(); }

  // Makes room for `capacity` bytes, at least twice the current capacity,
  // keeping the first `kept` bytes (kept <= the current capacity).
  void grow(std::size_t capacity, std::size_t kept) {
    PaddedBuffer larger(capacity > 2 * capacity_ ? capacity : 2 * capacity_);
    if (kept != 0) {
      std::memcpy(larger.data(), data(), kept);
    }
    *this = std::move(larger);
  }

  // The bytes [at, at + size), which must lie within the capacity.
  PaddedText text(std::size_t at, std::size_t size) const {
    return PaddedText(bytes_.get() + at, size);
  }

 private:
  std::unique_ptr<char[]> bytes_;
  std::size_t capacity_ = 0;
};

}  // namespace morvex
