// The tokenizer's states, its transition table, and the one pass over the text.
#include "core/text/tokenizer.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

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

constexpr char kReplacementUtf8[] = "\xEF\xBF\xBD";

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

// Bytes the storage holds beyond what the tokens can fill, so that a short run
// is copied as one fixed-size block whatever its length, and the list's
// readers find their padding.
constexpr std::size_t kCopySlack = 16;
static_assert(kCopySlack >= TokenList::kReadPadding);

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

}  // namespace

TokenList tokenize(std::string_view text) {
  TokenList tokens;
  std::vector<std::size_t>& bounds = tokens.bounds_;
  // Words of French text average more than four bytes with their blank, so
  // this is room enough for most texts; a larger count only grows the vector.
  bounds.reserve(text.size() / 4 + 1);

  // The pending token is built in place at the end of the storage, right after
  // the last closed token, so closing it copies nothing. A well-formed
  // character writes at most the bytes it was read from, so the storage keeps
  // room for all the text still unread; only U+FFFD standing for a short
  // ill-formed sequence writes more, and makes room for itself. The storage is
  // left uninitialised: every byte is written before a token covers it.
  std::size_t capacity = text.size();
  tokens.text_.reset(new char[capacity + kCopySlack]);
  char* base = tokens.text_.get();
  std::size_t written = 0;
  std::size_t pending = 0;  // where the pending token starts; always bounds.back()

  const auto append = [&](const char* bytes, std::size_t size) {
    copy_char(base + written, bytes, size);
    written += size;
  };
  const auto close = [&] {
    if (written != pending) {
      bounds.push_back(written);
      pending = written;
    }
  };
  // The emitted character goes before the pending token, which moves up.
  const auto emit = [&](const char* bytes, std::size_t size) {
    if (written != pending) {
      std::memmove(base + pending + size, base + pending, written - pending);
    }
    copy_char(base + pending, bytes, size);
    pending += size;
    written += size;
    bounds.push_back(pending);
  };
  const auto make_room = [&](std::size_t needed) {
    if (capacity < needed) {
      capacity = std::max(needed, 2 * capacity);
      std::unique_ptr<char[]> larger(new char[capacity + kCopySlack]);
      std::memcpy(larger.get(), base, written);
      tokens.text_ = std::move(larger);
      base = tokens.text_.get();
    }
  };

  const char* position = text.data();
  const char* const end = position + text.size();
  // Copies the word characters at `position` that are ASCII or take two
  // bytes, and returns whether there was any.
  const auto take_word_run = [&] {
    const char* const start = position;
    for (;;) {
      const std::size_t run = ascii_word_run(position, end);
      if (run <= kCopySlack && end - position >= static_cast<std::ptrdiff_t>(kCopySlack)) {
        std::memcpy(base + written, position, kCopySlack);
      } else {
        std::memcpy(base + written, position, run);
      }
      written += run;
      position += run;
      const std::size_t size = two_byte_word_char(position, end);
      if (size == 0) {
        return position != start;
      }
      append(position, size);
      position += size;
    }
  };

  State state = kSpace;
  while (position != end) {
    // Most of a text is runs of letters, one space apart: they go straight to
    // the storage, the table's cells for them taken as read.
    if (state != kStop && take_word_run()) {
      state = kWord;
      while (end - position >= 2 && position[0] == ' ' &&
             (is_ascii_word_byte(position[1]) || two_byte_word_char(position + 1, end) != 0)) {
        close();
        ++position;
        take_word_run();
      }
      if (position == end) {
        break;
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
        bytes = kReplacementUtf8;
        size = sizeof kReplacementUtf8 - 1;
        make_room(written + size + static_cast<std::size_t>(end - position));
      }
      cell = cell_of(state, classify_non_ascii(decoded.code_point));
    }
    switch (cell.action) {
      case kAppend:
        append(bytes, size);
        break;
      case kDrop:
        break;
      case kEmit:
        emit(bytes, size);
        break;
      case kCloseDrop:
        close();
        break;
      case kCloseAppend:
        close();
        append(bytes, size);
        break;
      case kCloseEmit:
        close();
        emit(bytes, size);
        break;
      case kAppendClose:
        append(bytes, size);
        close();
        break;
    }
    state = cell.next;
  }
  // A token still pending at the end of the text is a token too.
  close();
  std::memset(base + written, 0, kCopySlack);
  return tokens;
}

}  // namespace morvex
