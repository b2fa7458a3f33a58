// The CoNLL columns and the JSON Lines of one analysed text, each appended in one pass.
#include "core/analysis/chunk_writer.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

#include "core/engine/label_table.hpp"
#include "core/engine/recent_labels.hpp"
#include "core/hash/key_words.hpp"
#include "core/hash/word_load.hpp"

namespace morvex {

namespace {

constexpr char kUpperHex[] = "0123456789ABCDEF";
constexpr char kLowerHex[] = "0123456789abcdef";

// The bytes a field or a JSON string of `size` bytes may take once escaped:
// each byte as %XX or \u00XX, and a field "_" for an empty text.
constexpr std::size_t escaped_room(std::size_t size) { return 6 * size + 1; }

// Appends to a string through a cursor, its room made ahead by the caller
// (`room`), in steps that double the string: a line costs one check instead
// of one per piece. The string is cut to what was written when the writer
// goes; one writer serves a whole text, since each new one on a string
// starts by doubling it again.
class Writer {
 public:
  explicit Writer(std::string& out) : out_(out), size_(out.size()) {}
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;
  ~Writer() { out_.resize(size_); }

  // Makes room for `count` more bytes, and kPadding past them for a block
  // copy's overrun.
  void room(std::size_t count) {
    if (size_ + count + kPadding > out_.size()) {
      out_.resize(std::max(2 * out_.size(), size_ + count + kPadding));
    }
  }

  // Writes a padded text of at most kPadding bytes with one block copy.
  void put_short(PaddedText text) {
    std::memcpy(out_.data() + size_, text.data(), kPadding);
    size_ += text.size();
  }

  // The bytes written, the string's own included.
  std::size_t size() const { return size_; }

  char* cursor() { return out_.data() + size_; }
  void advance_to(char* end) { size_ = static_cast<std::size_t>(end - out_.data()); }

  void put(std::string_view text) {
    std::memcpy(out_.data() + size_, text.data(), text.size());
    size_ += text.size();
  }
  void put(char c) { out_[size_++] = c; }

  void put_number(std::uint64_t value) {
    char* const at = cursor();
    advance_to(std::to_chars(at, at + 20, value).ptr);
  }

 private:
  std::string& out_;
  std::size_t size_;
};

// The size of the white-space character (as Python's str.isspace() sees one)
// or '%' that starts `text` at `at`, or 0 for any other character. Texts are
// UTF-8, so a lead byte tells the size.
std::size_t escaped_size(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t k) {
    return at + k < text.size() ? static_cast<unsigned char>(text[at + k]) : 0U;
  };
  const unsigned first = byte(0);
  if (first < 0x80) {
    const bool space = (first >= 0x09 && first <= 0x0d) || (first >= 0x1c && first <= 0x20);
    return space || first == '%' ? 1 : 0;
  }
  switch (first) {
    case 0xC2:  // U+0085, U+00A0
      return byte(1) == 0x85 || byte(1) == 0xA0 ? 2 : 0;
    case 0xE1:  // U+1680
      return byte(1) == 0x9A && byte(2) == 0x80 ? 3 : 0;
    case 0xE2: {  // U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F
      const unsigned second = byte(1);
      const unsigned third = byte(2);
      if (second == 0x80) {
        const bool space = third <= 0x8A || third == 0xA8 || third == 0xA9 || third == 0xAF;
        return space && third >= 0x80 ? 3 : 0;
      }
      return second == 0x81 && third == 0x9F ? 3 : 0;
    }
    case 0xE3:  // U+3000
      return byte(1) == 0x80 && byte(2) == 0x80 ? 3 : 0;
    default:
      return 0;
  }
}

// Whether `value` is written as it is: not empty, not "_", and without a
// byte that may start a character to escape (the lead bytes of U+0085 and
// U+00A0, and of U+1680 to U+3000, send a few that need not be to the slow
// path).
bool needs_no_escape(std::string_view value) {
  if (value.empty() || value == "_") {
    return false;
  }
  bool plain = true;
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    plain &= byte > 0x20 && byte != '%' && byte != 0xC2 && (byte < 0xE1 || byte > 0xE3);
  }
  return plain;
}

constexpr std::uint64_t kEveryByte = 0x0101010101010101;
constexpr std::uint64_t kHighBits = 0x8080808080808080;

// Nonzero when a byte of `word` is below `limit` (at most 0x80).
constexpr std::uint64_t any_byte_below(std::uint64_t word, unsigned limit) {
  return (word - kEveryByte * limit) & ~word & kHighBits;
}

// Nonzero when `test` finds a byte of `token` in one of its words: eight
// bytes at a time, the padding letting the last word be read whole, its bytes
// past the end masked to 'a', which no test finds.
template <class Test>
std::uint64_t found_in_words(PaddedText token, Test test) {
  const std::size_t size = token.size();
  std::uint64_t found = 0;
  for (std::size_t at = 0; at < size; at += 8) {
    std::uint64_t word = load_word(token.data() + at);
    if (size - at < 8) {
      const std::uint64_t kept = (std::uint64_t{1} << (8 * (size - at))) - 1;
      word = (word & kept) | (kEveryByte * 'a' & ~kept);
    }
    found |= test(word);
  }
  return found;
}

// needs_no_escape for a token, a word at a time; the lead bytes of U+0800 to
// U+0FFF go to the slow path as well.
bool needs_no_escape(PaddedText token) {
  if (token.size() == 0 || (token.size() == 1 && token.data()[0] == '_')) {
    return false;
  }
  return found_in_words(token, [](std::uint64_t word) {
           return any_byte_below(word, 0x21) | any_byte_below(word ^ (kEveryByte * '%'), 1) |
                  any_byte_below(word ^ (kEveryByte * 0xC2), 1) |
                  any_byte_below(word ^ (kEveryByte * 0xE0), 4);
         }) == 0;
}

// Whether a token goes into a JSON string as it is: no quote, backslash or
// control byte.
bool json_plain(PaddedText token) {
  return found_in_words(token, [](std::uint64_t word) {
           return any_byte_below(word, 0x20) | any_byte_below(word ^ (kEveryByte * '"'), 1) |
                  any_byte_below(word ^ (kEveryByte * '\\'), 1);
         }) == 0;
}

// Writes `value` as a CoNLL field; the writer has escaped_room(size) bytes.
void put_conll_field(std::string_view value, Writer& out) {
  if (needs_no_escape(value)) {
    out.put(value);
    return;
  }
  if (value.empty()) {
    out.put('_');
    return;
  }
  if (value == "_") {
    out.put("%5F");
    return;
  }
  std::size_t plain_from = 0;
  for (std::size_t at = 0; at < value.size();) {
    const std::size_t size = escaped_size(value, at);
    if (size == 0) {
      ++at;
      continue;
    }
    out.put(value.substr(plain_from, at - plain_from));
    for (std::size_t k = at; k < at + size; ++k) {
      const auto byte = static_cast<unsigned char>(value[k]);
      out.put('%');
      out.put(kUpperHex[byte >> 4]);
      out.put(kUpperHex[byte & 0xF]);
    }
    at += size;
    plain_from = at;
  }
  out.put(value.substr(plain_from));
}

// The same for a token, its common case with a block copy.
void put_conll_field(PaddedText token, Writer& out) {
  if (token.size() <= kPadding && needs_no_escape(token)) {
    out.put_short(token);
    return;
  }
  put_conll_field(token.view(), out);
}

std::string conll_field(std::string_view value) {
  std::string field;
  Writer out(field);
  out.room(escaped_room(value.size()));
  put_conll_field(value, out);
  return field;
}

// Writes `value` inside a JSON string, escaped as Python's json module
// escapes it when told to keep non-ASCII characters; the writer has
// escaped_room(size) bytes.
void put_json_characters(std::string_view value, Writer& out) {
  std::size_t plain_from = 0;
  for (std::size_t at = 0; at < value.size(); ++at) {
    const auto byte = static_cast<unsigned char>(value[at]);
    if (byte >= 0x20 && byte != '"' && byte != '\\') {
      continue;
    }
    out.put(value.substr(plain_from, at - plain_from));
    plain_from = at + 1;
    switch (byte) {
      case '"':
        out.put("\\\"");
        break;
      case '\\':
        out.put("\\\\");
        break;
      case '\n':
        out.put("\\n");
        break;
      case '\r':
        out.put("\\r");
        break;
      case '\t':
        out.put("\\t");
        break;
      case '\b':
        out.put("\\b");
        break;
      case '\f':
        out.put("\\f");
        break;
      default:
        out.put("\\u00");
        out.put(kLowerHex[byte >> 4]);
        out.put(kLowerHex[byte & 0xF]);
    }
  }
  out.put(value.substr(plain_from));
}

std::string json_string(std::string_view value) {
  std::string text;
  Writer out(text);
  out.room(escaped_room(value.size()) + 2);
  out.put('"');
  put_json_characters(value, out);
  out.put('"');
  return text;
}

// What the writers make of each pattern rule, made once per call when first
// met: the texts of a novel's groups repeat a few keys a great many times.
template <class Make>
class PerPattern {
 public:
  PerPattern(const AnalysedText& text, std::size_t count, Make make)
      : text_(text),
        ids_(text.pattern_rules, count),
        made_(text.pattern_rules.size() + 1),
        make_(std::move(make)) {}

  // What is made of the pattern rule whose key is `key`, the key of a group.
  const std::string& of(PaddedText key) {
    // A group's key is a pattern rule's: the engine matched it.
    const LabelId id = ids_.label_of(key);
    std::string& made = made_[id];
    if (made.empty()) {
      const std::string_view name =
          id == kEmptyLabel ? std::string_view() : text_.pattern_rules.value(id - 1).view();
      made = make_(key.view(), name);
    }
    return made;
  }

 private:
  const AnalysedText& text_;
  // The rules' ids, found again through the cache of recent texts.
  RecentLabels ids_;
  std::vector<std::string> made_;
  Make make_;
};

// Each label's CoNLL field, made when first met.
class LabelFields {
 public:
  explicit LabelFields(const StringIndex& label_rules)
      : label_rules_(label_rules), fields_(label_rules.size() + 1) {
    fields_[kEmptyLabel] = "_";
  }

  const std::string& of(LabelId label) {
    std::string& field = fields_[label];
    if (field.empty()) {
      field = conll_field(label_rules_.value(label - 1).view());
    }
    return field;
  }

 private:
  const StringIndex& label_rules_;
  std::vector<std::string> fields_;
};

// The start of each token's CoNLL line, its field and its label's, made for
// a token when first met and kept for the short ones: a novel of half a
// million tokens has some thirty thousand distinct ones. A direct-mapped
// cache, like the engine's of labels: a short token that lands on a taken
// slot evicts it, and its start is made again when it comes back.
class LineStarts {
 public:
  LineStarts(const StringIndex& label_rules, std::size_t count)
      : label_rules_(label_rules),
        slot_bits_(std::min(kMaxSlotBits, static_cast<int>(std::bit_width(count)))),
        slots_(std::make_unique<Slot[]>(std::size_t{1} << slot_bits_)),
        label_fields_(label_rules) {}

  // The start of the line of `token`; valid until the next call.
  std::string_view of(PaddedText token) {
    if (token.size() > KeyWords::kShortKey) {
      spare_.clear();
      Writer spare(spare_);
      make(token, spare);
      return std::string_view(spare_.data(), spare.size());
    }
    const KeyWords words = KeyWords::of_padded(token);
    Slot& slot = slots_[cache_slot(words, token.size(), slot_bits_)];
    if (slot.size != token.size() || slot.words != words) {
      const std::size_t at = made_writer_.size();
      make(token, made_writer_);
      slot = Slot{words, token.size(), at, made_writer_.size() - at};
    }
    return std::string_view(made_.data() + slot.at, slot.length);
  }

 private:
  // 8192 slots of 40 bytes stay in the processor's second-level cache.
  static constexpr int kMaxSlotBits = 13;

  struct Slot {
    KeyWords words;
    // Beyond every short token's size while the slot is empty.
    std::size_t size = KeyWords::kShortKey + 1;
    // The start's place in made_.
    std::size_t at = 0;
    std::size_t length = 0;
  };

  void make(PaddedText token, Writer& out) {
    const std::optional<std::size_t> rule = label_rules_.find_padded_id(token);
    const LabelId label = rule ? static_cast<LabelId>(*rule + 1) : kEmptyLabel;
    const std::string& label_field = label_fields_.of(label);
    out.room(escaped_room(token.size()) + 1 + label_field.size());
    put_conll_field(token, out);
    out.put(' ');
    out.put(label_field);
  }

  const StringIndex& label_rules_;
  int slot_bits_;
  std::unique_ptr<Slot[]> slots_;
  LabelFields label_fields_;
  // The starts of the short tokens, one after the other.
  std::string made_;
  Writer made_writer_{made_};
  // The start of the last long token, with room to spare after it.
  std::string spare_;
};

}  // namespace

void append_conll(const AnalysedText& text, std::string& out) {
  const std::size_t token_count = text.tree.level_size(0);
  if (token_count == 0) {
    return;
  }
  // Per token, the step-1 record whose group covers it, or none; a later
  // group's tags overwrite an earlier one's.
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::vector<std::size_t> covering(token_count, kNone);
  std::size_t step_one_count = 0;
  for (; step_one_count < text.matches.size() && text.matches[step_one_count].step == 1;
       ++step_one_count) {
    const MatchRecord& record = text.matches[step_one_count];
    for (std::uint64_t position = record.first; position <= record.last; ++position) {
      covering[position] = step_one_count;
    }
  }
  // Each group's name, as its tags end, and each label, encoded once.
  PerPattern names(text, step_one_count,
                   [](std::string_view, std::string_view name) { return conll_field(name); });
  std::vector<const std::string*> group_names(step_one_count);
  for (std::size_t m = 0; m < step_one_count; ++m) {
    group_names[m] = &names.of(text.tree.text(1, m));
  }
  // The labels the engine found, or else each token's line start kept.
  const bool labelled = text.leaf_labels.size() == token_count;
  LabelFields label_fields(text.label_rules);
  std::optional<LineStarts> line_starts;
  if (!labelled) {
    line_starts.emplace(text.label_rules, token_count);
  }

  Writer writer(out);
  writer.room(token_count * 16);
  for (std::size_t position = 0; position < token_count; ++position) {
    const PaddedText token = text.tree.text(0, position);
    const std::size_t m = covering[position];
    const std::string_view name = m == kNone ? std::string_view() : *group_names[m];
    if (labelled) {
      const std::string& label_field = label_fields.of(text.leaf_labels[position]);
      writer.room(escaped_room(token.size()) + label_field.size() + name.size() + 5);
      put_conll_field(token, writer);
      writer.put(' ');
      writer.put(label_field);
    } else {
      const std::string_view line_start = line_starts->of(token);
      writer.room(line_start.size() + name.size() + 4);
      writer.put(line_start);
    }
    if (m == kNone) {
      writer.put(" O\n");
      continue;
    }
    writer.put(text.matches[m].first == position ? " B-" : " I-");
    writer.put(name);
    writer.put('\n');
  }
  writer.room(1);
  writer.put('\n');
}

void append_jsonl(const AnalysedText& text, std::optional<std::string_view> source,
                  std::string& out) {
  const std::string head =
      "{\"source\": " + (source ? json_string(*source) : std::string("null")) + ", \"step\": ";
  // Per pattern rule, what a record holds between its last position and its
  // first token.
  PerPattern middles(text, text.matches.size(), [](std::string_view key, std::string_view name) {
    return ", \"key\": " + json_string(key) + ", \"name\": " + json_string(name) +
           ", \"token_first\": ";
  });
  // The tokens each group of the previous step stands for, and of this one.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> below;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;
  std::uint64_t step = 0;
  std::size_t node = 0;
  Writer writer(out);
  // Room for what a record holds besides its texts: five numbers and names.
  constexpr std::size_t kRecordRoom = 5 * 20 + 64;
  // The lines made once, near their size, rather than by doubling: per record
  // its head, what a record of a short key and name holds besides, and the
  // words of step 1's, the tokens' bytes lying back to back in the tree.
  std::size_t estimate = text.matches.size() * (head.size() + 128);
  for (const MatchRecord& record : text.matches) {
    if (record.step != 1) {
      break;
    }
    const PaddedText last = text.tree.text(0, record.last);
    estimate += static_cast<std::size_t>(last.data() + last.size() -
                                         text.tree.text(0, record.first).data());
  }
  writer.room(estimate);
  for (const MatchRecord& record : text.matches) {
    if (record.step != step) {
      below = std::exchange(spans, {});
      step = record.step;
      node = 0;
    }
    const std::string& middle = middles.of(text.tree.text(step, node++));
    const std::pair<std::uint64_t, std::uint64_t> span =
        step == 1 ? std::pair(record.first, record.last)
                  : std::pair(below[record.first].first, below[record.last].second);
    spans.push_back(span);
    writer.room(head.size() + middle.size() + kRecordRoom);
    writer.put(head);
    writer.put_number(step);
    writer.put(", \"first\": ");
    writer.put_number(record.first);
    writer.put(", \"last\": ");
    writer.put_number(record.last);
    writer.put(middle);
    writer.put_number(span.first);
    writer.put(", \"token_last\": ");
    writer.put_number(span.second);
    writer.put(", \"words\": ");
    if (step != 1) {
      writer.put("null}\n");
      continue;
    }
    writer.put('"');
    for (std::uint64_t position = record.first; position <= record.last; ++position) {
      const PaddedText word = text.tree.text(0, position);
      writer.room(escaped_room(word.size()) + 1);
      if (position != record.first) {
        writer.put(' ');
      }
      if (word.size() <= kPadding && json_plain(word)) {
        writer.put_short(word);
      } else {
        put_json_characters(word.view(), writer);
      }
    }
    writer.room(3);
    writer.put("\"}\n");
  }
}

}  // namespace morvex
