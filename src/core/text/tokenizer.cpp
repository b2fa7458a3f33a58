// The tokenizer's states, its transition table, and the one pass over the text.
#include "core/text/tokenizer.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "core/text/ascii_run.hpp"
#include "core/text/char_class.hpp"
#include "core/text/unicode_tables.hpp"
#include "core/text/utf8_decoder.hpp"

namespace morvex {
namespace {

enum class State : std::uint8_t {
  // At the start of the text or after white space. Anything pending here is
  // an apostrophe or Other characters waiting for the rest of their token.
  kSpace,
  // After a word character; the pending token holds the word so far.
  kWord,
  // After a stop mark; the pending token holds the run of stop marks (and any
  // Other characters since).
  kStop,
  // After a separator, emitted on its own, or after an apostrophe.
  kMark,
};

inline constexpr int kStateCount = 4;

// What a cell does, left to right. append: the character joins the pending
// token. close: the pending token, unless empty, becomes the next token and
// the pending token starts over. emit: the character alone becomes the next
// token; the pending token stays as it is. drop: the character is discarded.
enum class Action : std::uint8_t {
  kAppend,
  kDrop,
  kEmit,
  kCloseDrop,
  kCloseAppend,
  kCloseEmit,
  kAppendClose,
};

struct Cell {
  Action action;
  State next;

  constexpr bool operator==(const Cell&) const = default;
};

using enum Action;
using enum State;

// An Other character never changes the state.
// clang-format off
constexpr Cell kTransitions[kStateCount][kCharClassCount] = {
    //  WordChar               Blank                   StopMark
    //  Separator              Apostrophe              Other
    /* kSpace */
    {{kAppend, kWord},         {kDrop, kSpace},        {kAppend, kStop},
     {kEmit, kMark},           {kAppend, kMark},       {kAppend, kSpace}},
    /* kWord */
    {{kAppend, kWord},         {kCloseDrop, kSpace},   {kCloseAppend, kStop},
     {kCloseEmit, kMark},      {kAppendClose, kMark},  {kAppend, kWord}},
    /* kStop */
    {{kCloseAppend, kWord},    {kCloseDrop, kSpace},   {kAppend, kStop},
     {kCloseEmit, kMark},      {kCloseAppend, kMark},  {kAppend, kStop}},
    /* kMark */
    {{kAppend, kWord},         {kDrop, kSpace},        {kCloseAppend, kStop},
     {kEmit, kMark},           {kAppend, kMark},       {kAppend, kMark}},
};
// clang-format on

constexpr Cell cell_of(State state, CharClass char_class) {
  return kTransitions[static_cast<int>(state)][static_cast<int>(char_class)];
}

// The fast path takes these cells as read: a word character goes on with the
// word or starts one, unless a stop mark is pending; a blank ends a word.
static_assert(cell_of(kSpace, CharClass::kWordChar) == Cell{kAppend, kWord});
static_assert(cell_of(kWord, CharClass::kWordChar) == Cell{kAppend, kWord});
static_assert(cell_of(kMark, CharClass::kWordChar) == Cell{kAppend, kWord});
static_assert(cell_of(kWord, CharClass::kBlank) == Cell{kCloseDrop, kSpace});

// The table's cells for the ASCII characters, by state and byte, so that an
// ASCII character costs one lookup.
constexpr auto kAsciiCells = [] {
  std::array<std::array<Cell, 0x80>, kStateCount> cells{};
  for (int state = 0; state < kStateCount; ++state) {
    for (char32_t byte = 0; byte < 0x80; ++byte) {
      cells[state][byte] = kTransitions[state][static_cast<int>(classify_ascii(byte))];
    }
  }
  return cells;
}();

// The size of the character at `position` (before `end`, or at it) if it
// takes two bytes and is a word character, else 0. Accented letters are the
// word characters of French beyond ASCII, and all take two bytes.
std::size_t two_byte_word_char(const char* position, const char* end) {
  if (end - position < 2) {
    return 0;
  }
  const auto lead = static_cast<unsigned char>(position[0]);
  const auto trail = static_cast<unsigned char>(position[1]);
  if (lead - 0xC2u >= 0x1Eu || (trail & 0xC0u) != 0x80u) {
    return 0;
  }
  const char32_t code_point = ((lead & 0x1Fu) << 6) | (trail & 0x3Fu);
  return unicode::is_word_character(code_point) ? 2 : 0;
}

// Copies a character of one to four bytes.
void copy_char(char* destination, const char* source, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    destination[i] = source[i];
  }
}

// A run of word characters this short, with at least as many bytes of text
// still unread, is copied as one fixed-size block whatever its length: the
// storage keeps room for all the unread text.
constexpr std::size_t kShortRun = 16;

}  // namespace

// Builds a token list in place, the actions of the transition table as its
// methods. The pending token is built at the end of the storage, right after
// the last closed token, so closing it copies nothing. A well-formed
// character writes at most the bytes it was read from, so the storage keeps
// room for all the text still unread; only U+FFFD standing for a short
// ill-formed sequence writes more, and makes room for itself. The storage is
// left uninitialised: every byte is written before a token covers it.
class TokenWriter {
 public:
  explicit TokenWriter(std::size_t text_size) : text_(text_size) {
    // Words of French text average more than four bytes with their blank, so
    // this is room enough for most texts; a larger count only grows the vector.
    bounds_.reserve(text_size / 4 + 1);
    bounds_.push_back(0);
  }

  // append: the character joins the pending token.
  void append(const char* bytes, std::size_t size) {
    copy_char(text_.data() + written_, bytes, size);
    written_ += size;
  }

  // close: the pending token, unless empty, becomes the next token and the
  // pending token starts over.
  void close() {
    if (written_ != pending_) {
      bounds_.push_back(written_);
      pending_ = written_;
    }
  }

  // emit: the character alone becomes the next token, before the pending
  // token, which moves up and stays pending.
  void emit(const char* bytes, std::size_t size) {
    char* base = text_.data();
    if (written_ != pending_) {
      std::memmove(base + pending_ + size, base + pending_, written_ - pending_);
    }
    copy_char(base + pending_, bytes, size);
    pending_ += size;
    written_ += size;
    bounds_.push_back(pending_);
  }

  // Makes sure that `size` more bytes fit after what is written.
  void make_room(std::size_t size) {
    if (text_.capacity() - written_ < size) {
      text_.grow(written_ + size, written_);
    }
  }

  // Appends the word characters at `position` (before `end`) that are ASCII
  // or take two bytes, the cells of the table taken as read, and returns
  // where they end.
  const char* append_word_run(const char* position, const char* end) {
    for (;;) {
      const std::size_t run = ascii_word_run(position, end);
      char* to = text_.data() + written_;
      if (run <= kShortRun && end - position >= static_cast<std::ptrdiff_t>(kShortRun)) {
        std::memcpy(to, position, kShortRun);
      } else {
        std::memcpy(to, position, run);
      }
      written_ += run;
      position += run;
      const std::size_t size = two_byte_word_char(position, end);
      if (size == 0) {
        return position;
      }
      append(position, size);
      position += size;
    }
  }

  // The list, the token still pending at the end of the text included.
  TokenList finish() && {
    close();
    // The bytes after the last token are read by whole-word loads: defined.
    std::memset(text_.data() + written_, 0, kPadding);
    return TokenList(std::move(text_), std::move(bounds_));
  }

 private:
  PaddedBuffer text_;
  std::size_t written_ = 0;
  // Where the pending token starts; always bounds_.back().
  std::size_t pending_ = 0;
  std::vector<std::size_t> bounds_;
};

TokenList tokenize(std::string_view text) {
  TokenWriter writer(text.size());
  const char* position = text.data();
  const char* const end = position + text.size();
  State state = kSpace;
  while (position != end) {
    // Most of a text is runs of letters, one space apart: they go straight to
    // the storage, the table's cells for them taken as read.
    if (state != kStop) {
      const char* const run_end = writer.append_word_run(position, end);
      if (run_end != position) {
        position = run_end;
        state = kWord;
        while (end - position >= 2 && position[0] == ' ' &&
               (is_ascii_word_byte(position[1]) || two_byte_word_char(position + 1, end) != 0)) {
          writer.close();
          position = writer.append_word_run(position + 1, end);
        }
        if (position == end) {
          break;
        }
      }
    }
    const char* bytes = position;
    std::size_t size = 1;
    Cell cell;
    if (const auto byte = static_cast<unsigned char>(*position); byte < 0x80) {
      cell = kAsciiCells[static_cast<int>(state)][byte];
      ++position;
    } else {
      const DecodedChar decoded = decode_utf8(position, end);
      size = decoded.length;
      position += decoded.length;
      if (decoded.code_point == kReplacementCharacter) [[unlikely]] {
        bytes = kReplacementUtf8.data();
        size = kReplacementUtf8.size();
        writer.make_room(size + static_cast<std::size_t>(end - position));
      }
      cell = cell_of(state, classify_non_ascii(decoded.code_point));
    }
    switch (cell.action) {
      case kAppend:
        writer.append(bytes, size);
        break;
      case kDrop:
        break;
      case kEmit:
        writer.emit(bytes, size);
        break;
      case kCloseDrop:
        writer.close();
        break;
      case kCloseAppend:
        writer.close();
        writer.append(bytes, size);
        break;
      case kCloseEmit:
        writer.close();
        writer.emit(bytes, size);
        break;
      case kAppendClose:
        writer.append(bytes, size);
        writer.close();
        break;
    }
    state = cell.next;
  }
  return std::move(writer).finish();
}

}  // namespace morvex
