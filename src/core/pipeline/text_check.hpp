// The check of a text read as bytes: well-formed UTF-8, and only characters that XML can carry.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace morvex {

// What is wrong with a text, and where.
struct TextFault {
  enum class Kind {
    // The UTF-8 decoder's three reasons.
    kInvalidStartByte,
    kInvalidContinuationByte,
    kUnexpectedEndOfData,
    // A well-formed character that XML 1.0 cannot carry.
    kNotInXml,
  };

  Kind kind;
  // The byte offset of the sequence's first byte.
  std::size_t offset;
  // The character, for kNotInXml.
  char32_t code_point = 0;

  // "invalid start byte", "invalid continuation byte", "unexpected end of
  // data", or "character U+{code:04X} cannot be written in XML".
  std::string reason() const;
  // The fault as one sentence without a name: "not valid UTF-8 at byte offset
  // {offset} ({reason})", or "character U+{code:04X} at byte offset {offset}
  // cannot be written in XML".
  std::string message() const;
};

// The first fault of `bytes`, or nothing when they are a text the export can
// write. A sequence that is not UTF-8 is reported before any character XML
// cannot carry, wherever each stands; the offset of a sequence that is not
// UTF-8 is that of its first byte, as the interpreter's decoder reports it
// (a sequence stops being one at its first byte that cannot continue it:
// overlong forms, surrogates and code points past U+10FFFF included). The
// characters XML cannot carry are U+0000 to U+0008, U+000E to U+001F,
// U+FFFE and U+FFFF: tab, line feed, carriage return and the two controls
// the tokenizer takes for white space (U+000B, U+000C) are kept.
std::optional<TextFault> find_text_fault(std::string_view bytes);

// `bytes` without a leading byte order mark (U+FEFF), which a text read from
// a file may carry and is no part of it.
std::string_view without_byte_order_mark(std::string_view bytes);

}  // namespace morvex
