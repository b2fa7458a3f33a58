// A list of texts stored back to back in one padded buffer.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/padded_text.hpp"

namespace morvex {

// Texts back to back in one padded buffer, each found by its bounds: a list
// costs one allocation for all its bytes and one word per text, and a reader
// may load any text as whole words. The tokenizer's tokens, the leaves of a
// tree and the arguments converted into them take this form.
class TextList {
 public:
  // An empty list.
  TextList() = default;

  // Takes over `bytes`, whose texts are bounded by `bounds`: text k spans
  // [bounds[k], bounds[k + 1]), and bounds starts with 0 and never decreases
  // nor passes the capacity of `bytes`.
  TextList(PaddedBuffer bytes, std::vector<std::size_t> bounds)
      : bytes_(std::move(bytes)), bounds_(std::move(bounds)) {}

  // The number of texts.
  std::size_t size() const { return bounds_.size() - 1; }
  bool empty() const { return size() == 0; }

  // The text at `position`, which must be below size(); valid as long as the
  // list lives and is not appended to.
  PaddedText operator[](std::size_t position) const {
    return bytes_.text(bounds_[position], bounds_[position + 1] - bounds_[position]);
  }

  // The bytes of every text, back to back.
  std::size_t byte_size() const { return bounds_.back(); }

  // Makes room for `count` texts of `bytes` bytes in all, as one allocation
  // each for the bounds and the bytes.
  void reserve(std::size_t count, std::size_t bytes) {
    bounds_.reserve(bounds_.size() + count);
    if (bytes_.capacity() - byte_size() < bytes) {
      bytes_.grow(byte_size() + bytes);
    }
  }

  // Where the next text's bytes go, with room for `size` of them and the
  // padding after them: write them there, then `close_text`.
  char* open_text(std::size_t size) {
    if (bytes_.capacity() - byte_size() < size) {
      bytes_.grow(byte_size() + size);
    }
    return bytes_.data() + byte_size();
  }

  // Appends the text of `size` bytes written where `open_text` pointed.
  void close_text(std::size_t size) { bounds_.push_back(byte_size() + size); }

  // Appends a copy of `text`.
  void push_back(std::string_view text) {
    char* at = open_text(text.size());
    if (!text.empty()) {
      std::memcpy(at, text.data(), text.size());
    }
    close_text(text.size());
  }

  // Appends a copy of the text at `position`, which must be below size().
  void push_copy(std::size_t position) {
    const std::size_t start = bounds_[position];
    const std::size_t size = bounds_[position + 1] - start;
    if (size == 0) {
      // Empty texts alone have no storage to copy from.
      close_text(0);
      return;
    }
    char* at = open_text(size);
    // A text no longer than the padding moves as one fixed-size block: the
    // bytes after it are the list's own or its padding. The block may overlap
    // the room it goes to, so it is read whole before it is written.
    if (size <= kPadding) {
      char block[kPadding];
      std::memcpy(block, bytes_.data() + start, kPadding);
      std::memcpy(at, block, kPadding);
    } else {
      std::memcpy(at, bytes_.data() + start, size);
    }
    close_text(size);
  }

  // Hands over the bytes and the bounds, leaving the list empty.
  std::pair<PaddedBuffer, std::vector<std::size_t>> release() && {
    std::pair<PaddedBuffer, std::vector<std::size_t>> parts(std::move(bytes_), std::move(bounds_));
    bounds_ = {0};
    return parts;
  }

 private:
  PaddedBuffer bytes_;
  // Text k spans bytes_[bounds_[k], bounds_[k + 1]); starts with 0.
  std::vector<std::size_t> bounds_{0};
};

}  // namespace morvex
