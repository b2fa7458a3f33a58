// The in-memory XML element tree that the exporter builds and the writer reads.
#pragma once

#include <cstddef>
#include <forward_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace morvex {

// One attribute of an element, written as stored (the value is escaped by the
// writer). Both strings are views: the element that holds the attribute says
// who keeps their characters.
struct ExportAttribute {
  std::string_view name;
  std::string_view value;
};

// An XML element: a name, attributes in the order they were added (duplicates
// stay), children in the order they were appended, and an optional text (the
// empty string counts as present). An element owns its attributes and
// children; it can be moved but not copied. Destroying an element releases
// its whole subtree without recursion, so element trees of any depth can be
// released.
//
// Every string is held as a view. The plain calls copy their strings into the
// element, which keeps the copies until it is destroyed; the calls ending in
// "_view" keep only the view, and the caller must keep the characters alive
// and unchanged for as long as the element (or the tree it is moved into)
// lives. An export over a tree that outlives its elements views the tree's
// strings and copies nothing.
class ExportElement {
 public:
  // An element named with a copy of `name`, with no attributes, no children
  // and no text.
  explicit ExportElement(std::string name);
  // Marks the constructor that views its name.
  struct NameView {};
  // As above, but the name is only viewed.
  ExportElement(NameView, std::string_view name) : name_(name) {}
  static ExportElement with_name_view(std::string_view name) {
    return ExportElement(NameView{}, name);
  }
  ExportElement(ExportElement&&) noexcept = default;
  ExportElement& operator=(ExportElement&& other) noexcept;
  ExportElement(const ExportElement&) = delete;
  ExportElement& operator=(const ExportElement&) = delete;
  ~ExportElement() {
    // Most elements have nothing to release; keeping this check inline makes
    // releasing a level of leaves a tight loop.
    if (branches_) {
      release_children();
    }
  }

  // Appends the attribute (name, value), copied, after the existing ones.
  void add_attribute(std::string name, std::string value);
  // Appends the attribute (name, value), viewed, after the existing ones.
  void add_attribute_view(std::string_view name, std::string_view value);
  // Moves `child` to the end of this element's children and returns it where
  // it now lives; the reference stays valid until the next child is appended
  // to this element.
  ExportElement& append_child(ExportElement child);
  // Appends a new element whose name views `name`, built in place, and
  // returns it as append_child does.
  ExportElement& append_child_with_name_view(std::string_view name);
  // Makes room for `count` children in all, so that appending them moves no
  // earlier child; changes nothing that is written.
  void reserve_children(std::size_t count);
  // Makes the text present with a copy of `text`, replacing any earlier text.
  void set_text(std::string text);
  // Makes the text present with a view of `text`, replacing any earlier text.
  void set_text_view(std::string_view text) {
    // A view without characters would read as an absent text.
    text_ = text.data() != nullptr ? text : std::string_view("");
  }

  std::string_view name() const { return name_; }
  std::span<const ExportAttribute> attributes() const;
  // Empty when no child was ever appended: once appended, a child stays.
  std::span<const ExportElement> children() const;
  bool has_text() const { return text_.data() != nullptr; }
  // The text, or nothing when it is absent.
  std::optional<std::string_view> text() const {
    return has_text() ? std::optional<std::string_view>(text_) : std::nullopt;
  }

 private:
  // Attributes, children and copied strings, allocated with the first of
  // them: most elements of an export are leaves that copy nothing, which then
  // stay small.
  struct Branches;

  Branches& branches();
  // Keeps a copy of `text` for as long as the element lives and returns a
  // view of it.
  std::string_view keep(std::string text);
  // Takes the children away from this element and releases them one element
  // at a time from an explicit work list.
  void release_children() noexcept;

  std::string_view name_;
  // Absent while its data pointer is null.
  std::string_view text_;
  std::unique_ptr<Branches> branches_;
};

struct ExportElement::Branches {
  std::vector<ExportAttribute> attributes;
  std::vector<ExportElement> children;
  // Copied strings; list nodes never move, so views of them stay valid.
  std::forward_list<std::string> kept;
};

inline std::span<const ExportAttribute> ExportElement::attributes() const {
  return branches_ ? std::span<const ExportAttribute>(branches_->attributes)
                   : std::span<const ExportAttribute>();
}

inline std::span<const ExportElement> ExportElement::children() const {
  return branches_ ? std::span<const ExportElement>(branches_->children)
                   : std::span<const ExportElement>();
}

}  // namespace morvex
