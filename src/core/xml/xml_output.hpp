// The export format's text, written in one pass: each line once, at its final depth.
//
// The export format is defined by re-indenting each element's finished text
// inside its parent, which copies every line once per enclosing element. The
// result of those repeated steps is known in advance: a line that lies k
// elements below the root gets k tabs and loses min(k, its trailing "\r"
// count) characters. So the text can be written in one walk of the elements,
// each line directly with its depth, where a start or end tag of an element
// at depth d lies d levels deep and the lines of its text d + 1.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

#include "core/base/padded_text.hpp"
#include "core/base/result.hpp"
#include "core/hash/word_load.hpp"
#include "core/xml/xml_sink.hpp"

namespace morvex {

// A text written by XmlOutput: its bytes, up to `size`, then spare room.
struct XmlText {
  PaddedBuffer bytes;
  std::size_t size = 0;

  std::string_view view() const { return std::string_view(bytes.data(), size); }
};

// Writes the lines of the export format with the line break "\n" and the
// indentation "\t": a line is started at a depth, filled with tags, escaped
// values and texts, and ended when the next one starts; a line feed inside a
// value or a text ends its line and starts the next at the same depth.
// Every write makes sure of its own room before it writes; only the loops
// over a text's characters write unchecked, after asking once for the room
// that the rest of the text can take. The buffer grows in place where the
// allocator can, starting small: a guessed length reserved up front measured
// slower, as the allocator then took fresh pages from the system on every
// export instead of reusing freed ones.
class XmlOutput {
 public:
  XmlOutput() : bytes_(kFirstCapacity), cursor_(bytes_.data()) {}
  // The cursor points into the output's own buffer.
  XmlOutput(const XmlOutput&) = delete;
  XmlOutput& operator=(const XmlOutput&) = delete;

  // Starts a line `depth` tabs deep: a line feed ends the previous line, if
  // there is one.
  void start_line(std::size_t depth) {
    need(depth + 1);
    start_line_unchecked(depth);
  }

  // Writes `bytes`, which hold no line feed.
  void put(std::string_view bytes) {
    need(bytes.size());
    put_unchecked(bytes);
  }

  // Writes an attribute value escaped on the current line, which lies `depth`
  // deep; a line feed in it ends the line and starts the next at the same
  // depth, since more always follows on a tag.
  void put_escaped(std::string_view value, std::size_t depth) {
    need(kMaxEntity * value.size());
    const char* from = value.data();
    const char* const end = from + value.size();
    while ((from = copy_plain(from, end)) != end) {
      const char c = *from++;
      if (c != '\n') {
        put_unchecked(entity_of(c));
        continue;
      }
      end_line(depth);
      need(depth + 1 + kMaxEntity * static_cast<std::size_t>(end - from));
      start_line_unchecked(depth);
    }
  }

  // Writes the lines of a text that lie `depth` deep: escaped, except that
  // the first "<![CDATA[" ... "]]>" is copied unchanged. A final line feed
  // starts no line, and an empty text has none.
  void put_text(std::string_view text, std::size_t depth) {
    if (text.empty()) {
      return;
    }
    need(depth + 1 + kMaxEntity * text.size());
    start_line_unchecked(depth);
    const char* from = text.data();
    const char* const end = from + text.size();
    // Only the first "<![CDATA[" of a text may open a section kept unchanged.
    bool first_open_ahead = true;
    while ((from = copy_plain(from, end)) != end) {
      const std::string_view rest(from, static_cast<std::size_t>(end - from));
      const char c = *from++;
      if (c == '\n') {
        end_line(depth);
        if (from != end) {
          need(depth + 1 + kMaxEntity * static_cast<std::size_t>(end - from));
          start_line_unchecked(depth);
        }
        continue;
      }
      if (c == '<' && first_open_ahead && rest.starts_with(kCdataOpen)) {
        first_open_ahead = false;
        const std::size_t close = rest.find(kCdataClose);
        if (close != std::string_view::npos) {
          const std::size_t section = close + kCdataClose.size();
          put_raw(rest.substr(0, section), depth);
          from = rest.data() + section;
          need(kMaxEntity * static_cast<std::size_t>(end - from));
          continue;
        }
      }
      put_unchecked(entity_of(c));
    }
    // A final line feed has ended the last line already.
    if (text.back() != '\n') {
      end_line(depth);
    }
  }

  // Writes an element whose tags take lines of their own at `depth` and whose
  // text lies between them, `depth` + 1 deep: the start line, start_tag on it,
  // the text's lines (as put_text writes them), and end_tag on a line after
  // them. `start_tag` and `end_tag` hold no line feed. A leaf of a wide tree
  // is such an element, and its text is a short word: one that needs no
  // escaping and fits the padding is copied as one fixed-size block and the
  // fixed parts around it once each, within one check of the room, through a
  // local cursor that no byte written can alias.
  void put_text_element(std::string_view start_tag, PaddedText text, std::string_view end_tag,
                        std::size_t depth) {
    const std::size_t size = text.size();
    if (size == 0 || size > kPadding || depth >= kPadding || !is_plain(text)) {
      start_line(depth);
      put(start_tag);
      put_text(text, depth + 1);
      start_line(depth);
      put(end_tag);
      return;
    }
    need(3 * (depth + 2) + start_tag.size() + 2 * kPadding + end_tag.size());
    char* out = cursor_;
    if (out != bytes_.data()) {
      *out++ = '\n';
    }
    out = put_tabs(out, depth);
    std::memcpy(out, start_tag.data(), start_tag.size());
    out += start_tag.size();
    *out++ = '\n';
    out = put_tabs(out, depth + 1);
    std::memcpy(out, text.data(), kPadding);
    out += size;
    for (std::size_t removed = 0; removed <= depth && out[-1] == '\r'; ++removed) {
      --out;
    }
    *out++ = '\n';
    out = put_tabs(out, depth);
    std::memcpy(out, end_tag.data(), end_tag.size());
    cursor_ = out + end_tag.size();
  }

  // The fixed parts of the elements that put_text_element writes with one
  // start tag and one end tag at one depth, laid out once: before the text,
  // the line feed, the tabs, the start tag, the line feed and the text's
  // tabs; after it, the line feed, the tabs and the end tag. When both fit
  // kPadding bytes (short tags, shallow elements), an element whose text is
  // a short word is written as three fixed-size copies.
  class TextElementParts {
   public:
    // The tags hold no line feed, and must outlive the parts.
    TextElementParts(std::string_view start_tag, std::string_view end_tag, std::size_t depth)
        : start_tag_(start_tag), end_tag_(end_tag), depth_(depth) {
      before_size_ = 1 + depth + start_tag.size() + 1 + depth + 1;
      after_size_ = 1 + depth + end_tag.size();
      // The depth's own bound first: it tells the compiler that the fills below are short.
      if (depth >= kPadding || !fit()) {
        return;
      }
      char* out = before_;
      *out++ = '\n';
      out = std::fill_n(out, depth, '\t');
      out = std::copy(start_tag.begin(), start_tag.end(), out);
      *out++ = '\n';
      std::fill_n(out, depth + 1, '\t');
      out = after_;
      *out++ = '\n';
      out = std::fill_n(out, depth, '\t');
      std::copy(end_tag.begin(), end_tag.end(), out);
    }

    std::size_t depth() const { return depth_; }

   private:
    friend class XmlOutput;

    bool fit() const { return before_size_ <= kPadding && after_size_ <= kPadding; }

    std::string_view start_tag_;
    std::string_view end_tag_;
    std::size_t depth_;
    char before_[kPadding] = {};
    std::size_t before_size_;
    char after_[kPadding] = {};
    std::size_t after_size_;
  };

  // put_text_element with the tags and the depth of `parts`.
  void put_text_element(const TextElementParts& parts, PaddedText text) {
    const std::size_t size = text.size();
    // The first line of the output has no line feed before it.
    if (!parts.fit() || size == 0 || size > kPadding || cursor_ == bytes_.data() ||
        !is_plain(text)) {
      put_text_element_apart(parts, text);
      return;
    }
    need(3 * kPadding);
    char* out = cursor_;
    std::memcpy(out, parts.before_, kPadding);
    out += parts.before_size_;
    std::memcpy(out, text.data(), kPadding);
    out += size;
    for (std::size_t removed = 0; removed <= parts.depth_ && out[-1] == '\r'; ++removed) {
      --out;
    }
    std::memcpy(out, parts.after_, kPadding);
    cursor_ = out + parts.after_size_;
  }

  // The bytes written and not yet handed on.
  std::size_t size() const { return static_cast<std::size_t>(cursor_ - bytes_.data()); }

  // Hands the text written so far (at least a byte) to `sink` but its last
  // byte, which stays as the first of the buffer: a line that follows still
  // finds a line before it, and needs its line feed. Only between elements,
  // where the last line is a tag's and no later write takes a "\r" back
  // from it.
  Status<> hand_on(XmlSink& sink);

  // The text written so far.
  XmlText take() && {
    const auto size = static_cast<std::size_t>(cursor_ - bytes_.data());
    return XmlText{std::move(bytes_), size};
  }

 private:
  static constexpr std::string_view kCdataOpen = "<![CDATA[";
  static constexpr std::string_view kCdataClose = "]]>";
  // No character of escaped or raw text takes more room than this once
  // written.
  static constexpr std::size_t kMaxEntity = 6;
  static constexpr std::size_t kFirstCapacity = 64 * 1024;
  // A run of tabs that short is written as one fixed-size store.
  static constexpr char kTabs[kPadding] = {'\t', '\t', '\t', '\t', '\t', '\t', '\t', '\t',
                                           '\t', '\t', '\t', '\t', '\t', '\t', '\t', '\t',
                                           '\t', '\t', '\t', '\t', '\t', '\t', '\t', '\t',
                                           '\t', '\t', '\t', '\t', '\t', '\t', '\t', '\t'};
  // Characters that interrupt a run of escaped text: the line feed and the
  // five characters written as entities.
  static constexpr std::array<bool, 256> kEscapedStops = [] {
    std::array<bool, 256> stops{};
    for (unsigned char c : std::string_view("\n&<>'\"")) {
      stops[c] = true;
    }
    return stops;
  }();

  static std::string_view entity_of(char c) {
    switch (c) {
      case '&':
        return "&amp;";
      case '<':
        return "&lt;";
      case '>':
        return "&gt;";
      case '\'':
        return "&apos;";
      default:
        return "&quot;";
    }
  }

  static bool is_stop(char c) { return kEscapedStops[static_cast<unsigned char>(c)]; }

  // Whether `text`, of at most kPadding bytes, holds no character that
  // escaped text stops at. Every such character lies below 0x40, and most
  // words hold none: their bytes are checked eight at a time for one, and
  // only a text that has one is looked at byte by byte.
  static bool is_plain(PaddedText text) {
    constexpr std::uint64_t kOnes = 0x0101010101010101u;
    constexpr std::uint64_t kHighs = 0x8080808080808080u;
    const std::size_t size = text.size();
    std::uint64_t low_bytes = 0;
    for (std::size_t k = 0; k < size; k += 8) {
      const std::uint64_t word = load_word(text.data() + k);
      // The high bit of each byte below 0x40, and maybe of bytes after one;
      // the bytes past the text's end are masked off.
      const std::uint64_t below = (word - 0x40 * kOnes) & ~word & kHighs;
      const std::uint64_t kept =
          size - k >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * (size - k))) - 1;
      low_bytes |= below & kept;
    }
    if (low_bytes == 0) {
      return true;
    }
    bool stops = false;
    for (const char c : text.view()) {
      stops |= is_stop(c);
    }
    return !stops;
  }

  // Writes `depth` tabs, fewer than kPadding, at `out` as one fixed-size
  // copy; returns their end.
  static char* put_tabs(char* out, std::size_t depth) {
    std::memcpy(out, kTabs, kPadding);
    return out + depth;
  }

  // Makes sure that `count` more bytes fit after the cursor, and the padding
  // that a write may overrun before moving the cursor back.
  void need(std::size_t count) {
    if (static_cast<std::size_t>(bytes_.data() + bytes_.capacity() - cursor_) < count) {
      const auto used = static_cast<std::size_t>(cursor_ - bytes_.data());
      bytes_.grow(used + count);
      cursor_ = bytes_.data() + used;
    }
  }

  // Writes `text` unchanged on the current line, which lies `depth` deep; a
  // line feed in it ends the line and starts the next at the same depth,
  // since more always follows inside a CDATA section.
  void put_raw(std::string_view text, std::size_t depth) {
    need(text.size());
    const char* from = text.data();
    const char* const end = from + text.size();
    while (true) {
      char* out = cursor_;
      while (from != end && *from != '\n') {
        *out++ = *from++;
      }
      cursor_ = out;
      if (from == end) {
        return;
      }
      ++from;
      end_line(depth);
      need(depth + 1 + static_cast<std::size_t>(end - from));
      start_line_unchecked(depth);
    }
  }

  // start_line within room for depth + 1 bytes.
  void start_line_unchecked(std::size_t depth) {
    char* out = cursor_;
    if (out != bytes_.data()) {
      *out++ = '\n';
    }
    if (depth <= kPadding) {
      std::memcpy(out, kTabs, kPadding);
    } else {
      std::memset(out, '\t', depth);
    }
    out += depth;
    cursor_ = out;
  }

  // Ends the current line, `depth` deep: each enclosing element removed one
  // trailing "\r" as long as one was left. The removal cannot run past the
  // start of the line: a line at depth 1 or more starts after a tab.
  void end_line(std::size_t depth) {
    char* out = cursor_;
    for (std::size_t removed = 0; removed < depth && out[-1] == '\r'; ++removed) {
      --out;
    }
    cursor_ = out;
  }

  // put within room for the bytes.
  void put_unchecked(std::string_view bytes) {
    std::memcpy(cursor_, bytes.data(), bytes.size());
    cursor_ += bytes.size();
  }

  // Copies bytes from `from` up to the first character that escaped text
  // stops at (or up to `end`), within room for them; returns where the copy
  // stopped.
  const char* copy_plain(const char* from, const char* end) {
    char* out = cursor_;
    while (from != end && !is_stop(*from)) {
      *out++ = *from++;
    }
    cursor_ = out;
    return from;
  }

  // put_text_element for the elements that take more than three copies,
  // compiled apart (xml_output.cpp) so that the copies, inlined where leaves
  // are written, keep the registers that this path would take.
  void put_text_element_apart(const TextElementParts& parts, PaddedText text);

  PaddedBuffer bytes_;
  char* cursor_;
};

}  // namespace morvex
