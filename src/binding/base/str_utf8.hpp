// The UTF-8 of a str, written where the caller says, without changing the str.
#pragma once

#include <Python.h>

#include <cstddef>
#include <cstring>
#include <optional>
#include <string>

#include "binding/base/owned_ref.hpp"

namespace morvex::binding {

namespace str_utf8_detail {

// Code points copied out of short strs at a time.
inline constexpr Py_ssize_t kShortLength = 64;

// Writes code points [from, from + count) as UTF-8 at `out`, which has room
// for four bytes each, and returns the end; null at a surrogate code point,
// which UTF-8 cannot carry.
inline char* encode(const Py_UCS4* from, Py_ssize_t count, char* out) {
  Py_ssize_t k = 0;
  // Most text is ASCII, and most tokens all of it.
  while (k < count && from[k] < 0x80) {
    out[k] = static_cast<char>(from[k]);
    ++k;
  }
  out += k;
  for (; k < count; ++k) {
    const Py_UCS4 c = from[k];
    if (c < 0x80) {
      *out++ = static_cast<char>(c);
    } else if (c < 0x800) {
      *out++ = static_cast<char>(0xC0 | c >> 6);
      *out++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      if (c - 0xD800 < 0x800) {
        return nullptr;
      }
      *out++ = static_cast<char>(0xE0 | c >> 12);
      *out++ = static_cast<char>(0x80 | (c >> 6 & 0x3F));
      *out++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
      *out++ = static_cast<char>(0xF0 | c >> 18);
      *out++ = static_cast<char>(0x80 | (c >> 12 & 0x3F));
      *out++ = static_cast<char>(0x80 | (c >> 6 & 0x3F));
      *out++ = static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Sets the interpreter's error that encoding `text` to UTF-8 raises: the
// encoder's own, the same as the str's encode method gives.
void raise_encoder_error(PyObject* text);

}  // namespace str_utf8_detail

// Writes the UTF-8 of `text`, a str (borrowed), at `open(n)`, which returns
// where n bytes may be written: for a short str, four bytes per code point,
// the most it can take; for a long one, its exact size. Returns the number of
// bytes written, or -1 with the interpreter's error set (the encoder's own
// for a lone surrogate).
//
// The str is left exactly as it was. Asking the interpreter for its UTF-8 in
// place (PyUnicode_AsUTF8AndSize) stores a UTF-8 copy inside every str that
// is not ASCII, for as long as the str lives: a text of a gigabyte would keep
// a second gigabyte, and every token converted would grow. Instead a short
// str, such as a token, is copied out as code points and encoded here; a
// long one is encoded by the interpreter into a bytes object of its own,
// copied and dropped.
template <class Open>
Py_ssize_t write_str_utf8(PyObject* text, Open&& open) {
  using str_utf8_detail::kShortLength;
  Py_UCS4 units[kShortLength];
  Py_ssize_t length = -1;
  if constexpr (sizeof(wchar_t) == sizeof(Py_UCS4)) {
    // Where wchar_t holds code points (not UTF-16 units), one call copies a
    // short str out and tells its length; a copy that fills the buffer may
    // have stopped short of the end.
    const Py_ssize_t copied =
        PyUnicode_AsWideChar(text, reinterpret_cast<wchar_t*>(units), kShortLength);
    if (copied < 0) {
      return -1;
    }
    if (copied < kShortLength) {
      length = copied;
    }
  } else {
    const Py_ssize_t size = PyUnicode_GetLength(text);
    if (size < 0) {
      return -1;
    }
    if (size <= kShortLength) {
      if (size > 0 && PyUnicode_AsUCS4(text, units, kShortLength, 0) == nullptr) {
        return -1;
      }
      length = size;
    }
  }
  if (length < 0) {
    const OwnedRef bytes = OwnedRef::steal(PyUnicode_AsUTF8String(text));
    if (!bytes) {
      return -1;
    }
    const Py_ssize_t size = PyBytes_Size(bytes.get());
    std::memcpy(open(static_cast<std::size_t>(size)), PyBytes_AsString(bytes.get()),
                static_cast<std::size_t>(size));
    return size;
  }
  char* const start = open(static_cast<std::size_t>(length) * 4);
  const char* const end = str_utf8_detail::encode(units, length, start);
  if (end == nullptr) {
    str_utf8_detail::raise_encoder_error(text);
    return -1;
  }
  return end - start;
}

// A copy of the UTF-8 of `object` (borrowed) when it is a str that can be
// encoded; otherwise nothing, and no error is left set. For the texts of
// messages, which must be made whatever the object.
std::optional<std::string> utf8_copy(PyObject* object);

}  // namespace morvex::binding
