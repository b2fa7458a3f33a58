// The CoNLL columns and the JSON Lines of one analysed text, each appended in one pass.
#include "core/analysis/chunk_writer.hpp"

#include <cstddef>
#include <cstdint>
#include <utility>

#include "core/engine/label_table.hpp"
#include "core/engine/recent_labels.hpp"

namespace morvex {

namespace {

constexpr char kUpperHex[] = "0123456789ABCDEF";
constexpr char kLowerHex[] = "0123456789abcdef";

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
// U+00A0, and of U+1680 to U+3000, let through the slow path a few that are
// not).
bool needs_no_escape(std::string_view value) {
  if (value.empty() || value == "_") {
    return false;
  }
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == '%' || byte == 0xC2 || (byte >= 0xE1 && byte <= 0xE3)) {
      return false;
    }
  }
  return true;
}

void append_conll_field(std::string_view value, std::string& out) {
  if (value.empty()) {
    out += '_';
    return;
  }
  if (value == "_") {
    out += "%5F";
    return;
  }
  std::size_t plain_from = 0;
  for (std::size_t at = 0; at < value.size();) {
    const std::size_t size = escaped_size(value, at);
    if (size == 0) {
      ++at;
      continue;
    }
    out.append(value.substr(plain_from, at - plain_from));
    for (std::size_t k = at; k < at + size; ++k) {
      const auto byte = static_cast<unsigned char>(value[k]);
      out += '%';
      out += kUpperHex[byte >> 4];
      out += kUpperHex[byte & 0xF];
    }
    at += size;
    plain_from = at;
  }
  out.append(value.substr(plain_from));
}

// `value` inside a JSON string, escaped as Python's json module escapes it
// when told to keep non-ASCII characters.
void append_json_characters(std::string_view value, std::string& out) {
  std::size_t plain_from = 0;
  for (std::size_t at = 0; at < value.size(); ++at) {
    const auto byte = static_cast<unsigned char>(value[at]);
    if (byte >= 0x20 && byte != '"' && byte != '\\') {
      continue;
    }
    out.append(value.substr(plain_from, at - plain_from));
    plain_from = at + 1;
    switch (byte) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      default:
        out += "\\u00";
        out += kLowerHex[byte >> 4];
        out += kLowerHex[byte & 0xF];
    }
  }
  out.append(value.substr(plain_from));
}

void append_json_string(std::string_view value, std::string& out) {
  out += '"';
  append_json_characters(value, out);
  out += '"';
}

void append_number(std::uint64_t value, std::string& out) {
  char digits[20];
  std::size_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (count != 0) {
    out += digits[--count];
  }
}

std::string_view name_of(const AnalysedText& text, std::string_view key) {
  const std::optional<PaddedText> name = text.pattern_rules.find(key);
  return name ? name->view() : std::string_view();
}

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
  // Each group's name encoded once, and each label when first met: a text
  // repeats a few of them a great many times.
  std::vector<std::string> names(step_one_count);
  for (std::size_t m = 0; m < step_one_count; ++m) {
    append_conll_field(name_of(text, text.tree.text(1, m).view()), names[m]);
  }
  RecentLabels labels(text.label_rules, token_count);
  std::vector<std::string> label_fields(text.label_rules.size() + 1);
  label_fields[kEmptyLabel] = "_";
  out.reserve(out.size() + token_count * 16);
  for (std::size_t position = 0; position < token_count; ++position) {
    const PaddedText token = text.tree.text(0, position);
    if (needs_no_escape(token.view())) {
      out.append(token.view());
    } else {
      append_conll_field(token.view(), out);
    }
    out += ' ';
    const LabelId label = labels.label_of(token);
    std::string& label_field = label_fields[label];
    if (label_field.empty()) {
      append_conll_field(text.label_rules.value(label - 1).view(), label_field);
    }
    out.append(label_field);
    const std::size_t m = covering[position];
    if (m == kNone) {
      out.append(" O\n");
      continue;
    }
    out.append(text.matches[m].first == position ? " B-" : " I-");
    out.append(names[m]);
    out += '\n';
  }
  out += '\n';
}

void append_jsonl(const AnalysedText& text, std::optional<std::string_view> source,
                  std::string& out) {
  std::string source_field = "null";
  if (source) {
    source_field.clear();
    append_json_string(*source, source_field);
  }
  // The tokens each group of the previous step stands for, and of this one.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> below;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;
  std::uint64_t step = 0;
  std::size_t node = 0;
  for (const MatchRecord& record : text.matches) {
    if (record.step != step) {
      below = std::exchange(spans, {});
      step = record.step;
      node = 0;
    }
    const std::string_view key = text.tree.text(step, node++).view();
    const std::pair<std::uint64_t, std::uint64_t> span =
        step == 1 ? std::pair(record.first, record.last)
                  : std::pair(below[record.first].first, below[record.last].second);
    spans.push_back(span);
    out += "{\"source\": ";
    out += source_field;
    out += ", \"step\": ";
    append_number(step, out);
    out += ", \"first\": ";
    append_number(record.first, out);
    out += ", \"last\": ";
    append_number(record.last, out);
    out += ", \"key\": ";
    append_json_string(key, out);
    out += ", \"name\": ";
    append_json_string(name_of(text, key), out);
    out += ", \"token_first\": ";
    append_number(span.first, out);
    out += ", \"token_last\": ";
    append_number(span.second, out);
    out += ", \"words\": ";
    if (step == 1) {
      out += '"';
      for (std::uint64_t position = record.first; position <= record.last; ++position) {
        if (position != record.first) {
          out += ' ';
        }
        append_json_characters(text.tree.text(0, position).view(), out);
      }
      out += "\"}\n";
    } else {
      out += "null}\n";
    }
  }
}

}  // namespace morvex
