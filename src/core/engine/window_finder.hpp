// The pattern keys as paths of labels: the windows at one position looked up in one walk.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/engine/label_table.hpp"
#include "core/engine/rule_map.hpp"
#include "core/engine/step_labels.hpp"
#include "core/engine/string_index.hpp"

namespace morvex {

// Finds the pattern rule whose key a window of labels is, without reading
// the window's text. A window's text is its labels' texts joined by the
// separator, so its pieces (the text split at the separator) are its
// labels' pieces, in order: a window is a key exactly when its pieces are
// the key's. The keys are kept as paths in a tree of pieces, and the windows
// that start at one position, which differ only in their length, are all
// answered by one walk from there. The walk ends where no key goes on, so
// its length, and with it the windows a position tries, does not grow with
// a key that the text never follows (a dead key).
//
// Where the lines are printed every window's text is written anyway, and this
// is not used.
class WindowFinder {
 public:
  // The labels of `table`, `label_count` of them, against the keys of
  // `pattern_rules`; both must outlive the finder. Windows hold at most
  // `longest_window` labels.
  WindowFinder(const LabelTable& table, std::size_t label_count, const StringIndex& pattern_rules,
               std::size_t longest_window)
      : label_pieces_(label_count), found_(longest_window + 1) {
    std::unordered_map<std::string_view, std::uint32_t, StringHash, std::equal_to<>> ids;
    for (std::size_t id = 0; id < pattern_rules.size(); ++id) {
      for_each_piece(pattern_rules.key(id), [&](std::string_view piece) {
        ids.try_emplace(piece, static_cast<std::uint32_t>(ids.size()));
        return true;
      });
    }
    // A label with a piece that no key holds ends every walk that reaches it.
    for (std::size_t label = 0; label < label_count; ++label) {
      const auto first = static_cast<std::uint32_t>(pieces_.size());
      const bool known = for_each_piece(table.text(static_cast<LabelId>(label)).view(),
                                        [&](std::string_view piece) {
                                          const auto found = ids.find(piece);
                                          if (found == ids.end()) {
                                            return false;
                                          }
                                          pieces_.push_back(found->second);
                                          return true;
                                        });
      if (known) {
        label_pieces_[label] = PieceRange{first, static_cast<std::uint32_t>(pieces_.size())};
      } else {
        pieces_.resize(first);
      }
    }
    root_children_.assign(ids.size(), kNone);
    nodes_.push_back(Node{});
    for (std::size_t id = 0; id < pattern_rules.size(); ++id) {
      add_key(pattern_rules.key(id), id, ids);
    }
    build_child_slots();
  }

  // Forgets the last walk: a new step's labels are to be read.
  void start_step() { walked_ = false; }

  // The fewest labels from `lower` that no key starts with: a window of that
  // many labels or more matches nothing.
  std::size_t reach(const StepLabels& labels, std::uint64_t lower) {
    if (lower != walked_from_ || !walked_) {
      walk(labels, lower);
    }
    return ended_at_;
  }

  // The pattern rule whose key is the window of `labels` [lower, upper),
  // two labels or more.
  std::optional<std::size_t> find(const StepLabels& labels, std::uint64_t lower,
                                  std::uint64_t upper) {
    const std::size_t length = upper - lower;
    if (length >= reach(labels, lower)) {
      return std::nullopt;
    }
    return found_[length];
  }

 private:
  static constexpr std::uint32_t kNone = static_cast<std::uint32_t>(-1);
  static constexpr std::uint32_t kDead = static_cast<std::uint32_t>(-1);
  static constexpr std::size_t kNoPattern = static_cast<std::size_t>(-1);

  struct Node {
    // The pattern rule whose key is the path to this node.
    std::size_t pattern = kNoPattern;
  };

  std::uint32_t child(std::uint32_t node, std::uint32_t text_id) const {
    if (node == 0) {
      return root_children_[text_id];
    }
    const std::uint64_t edge = std::uint64_t{node} << 32 | text_id;
    for (std::size_t slot = slot_of(edge);; slot = (slot + 1) & slot_mask_) {
      const ChildSlot& entry = child_slots_[slot];
      if (entry.edge == edge) {
        return entry.child;
      }
      if (entry.child == kNone) {
        return kNone;
      }
    }
  }

  // The first slot to probe for `edge`. The edges are small numbers that the
  // finder hands out itself, whatever the rules: a multiplicative hash
  // spreads them, and a division by a prime, which costs more than the rest
  // of a look-up, is not needed.
  std::size_t slot_of(std::uint64_t edge) const {
    return static_cast<std::size_t>((edge * 0x9E3779B97F4A7C15ULL) >> slot_shift_);
  }

  // Moves the edges below the root into a table of open addressing, at most
  // half full.
  void build_child_slots() {
    std::size_t bits = 1;
    while ((std::size_t{1} << bits) < 2 * children_.size()) {
      ++bits;
    }
    slot_shift_ = 64 - static_cast<unsigned>(bits);
    slot_mask_ = (std::size_t{1} << bits) - 1;
    child_slots_.assign(std::size_t{1} << bits, ChildSlot{});
    for (const auto& [edge, next] : children_) {
      std::size_t slot = slot_of(edge);
      while (child_slots_[slot].child != kNone) {
        slot = (slot + 1) & slot_mask_;
      }
      child_slots_[slot] = ChildSlot{edge, next};
    }
    children_.clear();
  }

  // Calls `visit` with each piece of `text` (its parts between separators),
  // until it returns false; returns whether every piece was visited.
  template <class Visit>
  static bool for_each_piece(std::string_view text, Visit&& visit) {
    for (std::size_t start = 0;;) {
      const std::size_t end = text.find(kPatternSeparator, start);
      if (!visit(text.substr(start, end == std::string_view::npos ? end : end - start))) {
        return false;
      }
      if (end == std::string_view::npos) {
        return true;
      }
      start = end + 1;
    }
  }

  // Adds the key of pattern rule `id` as a path of its pieces.
  void add_key(
      std::string_view key, std::size_t id,
      const std::unordered_map<std::string_view, std::uint32_t, StringHash, std::equal_to<>>& ids) {
    std::vector<std::uint32_t> path;
    for_each_piece(key, [&](std::string_view piece) {
      path.push_back(ids.find(piece)->second);
      return true;
    });
    std::uint32_t node = 0;
    for (const std::uint32_t text_id : path) {
      std::uint32_t next = kNone;
      if (node == 0) {
        next = root_children_[text_id];
      } else if (const auto found = children_.find(std::uint64_t{node} << 32 | text_id);
                 found != children_.end()) {
        next = found->second;
      }
      if (next == kNone) {
        next = static_cast<std::uint32_t>(nodes_.size());
        nodes_.push_back(Node{});
        if (node == 0) {
          root_children_[text_id] = next;
        } else {
          children_.emplace(std::uint64_t{node} << 32 | text_id, next);
        }
      }
      node = next;
    }
    nodes_[node].pattern = id;
  }

  // Walks from `lower` along the labels' pieces, as far as a key goes:
  // found_[d] is the pattern of the first d labels, ended_at_ the first
  // number of labels that no key starts with (or that the step has not).
  void walk(const StepLabels& labels, std::uint64_t lower) {
    walked_from_ = lower;
    walked_ = true;
    ended_at_ = std::min<std::size_t>(found_.size(), labels.count() - lower + 1);
    std::uint32_t node = 0;
    for (std::size_t depth = 1; depth < ended_at_; ++depth) {
      const PieceRange range = label_pieces_[labels.label(lower + depth - 1)];
      if (range.first == kDead) {
        ended_at_ = depth;
        return;
      }
      for (std::uint32_t piece = range.first; piece < range.last && node != kNone; ++piece) {
        node = child(node, pieces_[piece]);
      }
      if (node == kNone) {
        ended_at_ = depth;
        return;
      }
      const std::size_t pattern = nodes_[node].pattern;
      found_[depth] = pattern == kNoPattern ? std::nullopt : std::optional<std::size_t>(pattern);
    }
  }

  // By label: where its pieces are in pieces_; `first` is kDead for a label
  // with a piece that no key holds.
  struct PieceRange {
    std::uint32_t first = kDead;
    std::uint32_t last = kDead;
  };
  std::vector<PieceRange> label_pieces_;
  std::vector<std::uint32_t> pieces_;
  struct ChildSlot {
    // The parent node in the high half, the text id in the low one.
    std::uint64_t edge = 0;
    std::uint32_t child = kNone;
  };

  // Node 0 is the root; its children by text id, the others' by edge: in a
  // map while the keys are added, then in the slots.
  std::vector<Node> nodes_;
  std::vector<std::uint32_t> root_children_;
  std::unordered_map<std::uint64_t, std::uint32_t> children_;
  std::vector<ChildSlot> child_slots_;
  unsigned slot_shift_ = 63;
  std::size_t slot_mask_ = 0;
  // The last walk.
  std::vector<std::optional<std::size_t>> found_;
  std::uint64_t walked_from_ = 0;
  bool walked_ = false;
  std::size_t ended_at_ = 0;
};

}  // namespace morvex
