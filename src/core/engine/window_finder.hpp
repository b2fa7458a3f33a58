// The pattern keys as paths of labels: the windows at one position looked up in one walk.
#pragma once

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
// the window's text. A window of labels whose texts hold no separator is a
// key exactly when the key's pieces are those texts, in order: so the keys
// are kept as paths in a tree of label texts, and the windows that start at
// one position, which differ only in their length, are all answered by one
// walk from there. A window holding a label whose text holds the separator
// is looked up by its text, as the window lines' path does.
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
      : pattern_rules_(pattern_rules), text_ids_(label_count), found_(longest_window + 1) {
    std::unordered_map<std::string_view, std::uint32_t, StringHash, std::equal_to<>> ids;
    for (std::size_t label = 0; label < label_count; ++label) {
      const std::string_view text = table.text(static_cast<LabelId>(label)).view();
      if (text.find(kPatternSeparator) != std::string_view::npos) {
        text_ids_[label] = kJoined;
        continue;
      }
      text_ids_[label] =
          ids.try_emplace(text, static_cast<std::uint32_t>(ids.size())).first->second;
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

  // The pattern rule whose key is the window of `labels` [lower, upper),
  // two labels or more; `lower` at or after the `lower` of every earlier
  // call, as StepLabels::window asks.
  std::optional<std::size_t> find(StepLabels& labels, std::uint64_t lower, std::uint64_t upper) {
    if (lower != walked_from_ || !walked_) {
      walk(labels, lower);
    }
    const std::size_t length = upper - lower;
    if (joined_at_ != 0 && length >= joined_at_) {
      return pattern_rules_.find_padded_id(labels.window(lower, upper));
    }
    if (length >= ended_at_) {
      return std::nullopt;
    }
    return found_[length];
  }

 private:
  static constexpr std::uint32_t kJoined = static_cast<std::uint32_t>(-1);
  static constexpr std::uint32_t kNone = static_cast<std::uint32_t>(-1);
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

  // Adds the key of pattern rule `id` as a path; a key with a piece that is
  // no label's text is matched by windows of joined labels only.
  void add_key(
      std::string_view key, std::size_t id,
      const std::unordered_map<std::string_view, std::uint32_t, StringHash, std::equal_to<>>& ids) {
    std::vector<std::uint32_t> path;
    for (std::size_t start = 0;;) {
      const std::size_t end = key.find(kPatternSeparator, start);
      const auto found =
          ids.find(key.substr(start, end == std::string_view::npos ? end : end - start));
      if (found == ids.end()) {
        return;
      }
      path.push_back(found->second);
      if (end == std::string_view::npos) {
        break;
      }
      start = end + 1;
    }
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

  // Walks from `lower` along the labels, as far as a window reaches: found_[d]
  // is the pattern of the first d labels; ended_at_ the first length with no
  // path, joined_at_ (if not 0) the first length that takes a joined label,
  // looked for past the path's end too: such a window is read as text.
  void walk(StepLabels& labels, std::uint64_t lower) {
    walked_from_ = lower;
    walked_ = true;
    joined_at_ = 0;
    ended_at_ = found_.size();
    std::uint32_t node = 0;
    for (std::size_t depth = 1; depth < found_.size() && lower + depth <= labels.count(); ++depth) {
      const std::uint32_t text_id = text_ids_[labels.label(lower + depth - 1)];
      if (text_id == kJoined) {
        joined_at_ = depth;
        return;
      }
      if (depth >= ended_at_) {
        continue;
      }
      node = child(node, text_id);
      if (node == kNone) {
        ended_at_ = depth;
        continue;
      }
      const std::size_t pattern = nodes_[node].pattern;
      found_[depth] = pattern == kNoPattern ? std::nullopt : std::optional<std::size_t>(pattern);
    }
  }

  const StringIndex& pattern_rules_;
  // By label: the id of its text, or kJoined for a text holding the separator.
  std::vector<std::uint32_t> text_ids_;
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
  std::size_t joined_at_ = 0;
  std::size_t ended_at_ = 0;
};

}  // namespace morvex
