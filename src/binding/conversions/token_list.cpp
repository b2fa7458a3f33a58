// Converting tokens to str through a small cache of the strs made for recent short tokens.
#include "binding/conversions/token_list.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <memory>
#include <string_view>

#include "binding/conversions/results.hpp"
#include "core/hash/key_words.hpp"

namespace morvex::binding {

namespace {

// Text repeats itself: a novel of half a million tokens has some thirty
// thousand distinct ones, most of them short. Making a str costs far more than
// finding one already made, so each short token is looked up in a
// direct-mapped table of the strs made so far for this list, and a str is
// made only on a miss. The table is a cache, not a dictionary: a colliding
// token evicts the slot, so equal tokens may still get distinct strs.
constexpr std::size_t kCachedTokenMax = KeyWords::kShortKey;

// 8192 slots of 32 bytes stay in the processor's second-level cache; a short
// list gets a table in proportion, so a call on a few words stays cheap.
constexpr int kMaxSlotBits = 13;

// A short token as a key: its words and its size, which together determine
// every byte of it.
struct Key {
  KeyWords words;
  std::uint64_t size;

  bool operator==(const Key&) const = default;
};

struct Slot {
  Key key;           // size 0 marks an empty slot: tokens are never empty
  PyObject* object;  // borrowed: the list being filled holds it
};

Key key_of(PaddedText token) { return {KeyWords::of_padded(token), token.size()}; }

// A new str for a short token. The interpreter's UTF-8 decoder first tries
// ASCII and starts over when it meets another character, so a token with
// accented letters only (Latin-1, as most of French is) is decoded here and
// handed to the interpreter in one width.
Outcome<OwnedRef> short_token_to_python(std::string_view token) {
  char latin1[kCachedTokenMax];
  std::size_t size = 0;
  for (std::size_t k = 0; k < token.size(); ++k) {
    const auto byte = static_cast<unsigned char>(token[k]);
    if (byte < 0x80) {
      latin1[size++] = static_cast<char>(byte);
    } else if (byte == 0xC2 || byte == 0xC3) {
      // A valid lead byte is followed by its continuation byte.
      latin1[size++] = static_cast<char>(((byte & 0x03u) << 6) | (token[++k] & 0x3Fu));
    } else {
      return text_to_python(token);
    }
  }
  if (size == token.size()) {
    return text_to_python(token);
  }
  OwnedRef object =
      OwnedRef::steal(PyUnicode_DecodeLatin1(latin1, static_cast<Py_ssize_t>(size), nullptr));
  if (!object) {
    return Failure::fetch();
  }
  return object;
}

// A new list of `count` strs, the k-th made from `token_at(k)`, a PaddedText.
template <class TokenAt>
Outcome<OwnedRef> tokens_to_python(std::size_t count, TokenAt token_at) {
  MORVEX_ASSIGN_OR_RETURN(OwnedRef list, new_list(count));
  const int slot_bits = std::min(kMaxSlotBits, static_cast<int>(std::bit_width(count)));
  const auto slots = std::make_unique<Slot[]>(std::size_t{1} << slot_bits);
  for (std::size_t k = 0; k < count; ++k) {
    const PaddedText token = token_at(k);
    PyObject* object = nullptr;
    if (token.size() <= kCachedTokenMax) {
      const Key key = key_of(token);
      Slot& slot = slots[cache_slot(key.words, key.size, slot_bits)];
      if (slot.key == key) {
        object = slot.object;
        Py_INCREF(object);
      } else {
        MORVEX_ASSIGN_OR_RETURN(OwnedRef made, short_token_to_python(token));
        object = made.release();
        slot = {key, object};
      }
    } else {
      MORVEX_ASSIGN_OR_RETURN(OwnedRef made, text_to_python(token));
      object = made.release();
    }
    // PyList_SetItem takes over the reference.
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(k), object);
  }
  return list;
}

}  // namespace

Outcome<OwnedRef> token_list_to_python(const TextList& tokens) {
  return tokens_to_python(tokens.size(), [&](std::size_t k) { return tokens[k]; });
}

Outcome<OwnedRef> leaves_to_python(const Tree& tree) {
  return tokens_to_python(tree.level_size(0), [&](std::size_t k) { return tree.text(0, k); });
}

}  // namespace morvex::binding
