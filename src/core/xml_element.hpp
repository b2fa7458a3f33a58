// The in-memory XML element tree that the exporter builds and the writer reads.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace morvex {

// One attribute of an element, written as stored (the value is escaped by the
// writer).
struct ExportAttribute {
  std::string name;
  std::string value;
};

// An XML element: a name, attributes in the order they were added (duplicates
// stay), children in the order they were appended, and an optional text (the
// empty string counts as present). An element owns everything under it; it can
// be moved but not copied. Destroying an element releases its whole subtree
// without recursion, so element trees of any depth can be released.
class ExportElement {
 public:
  // An element named `name` with no attributes, no children and no text.
  explicit ExportElement(std::string name) : name_(std::move(name)) {}
  ExportElement(ExportElement&&) noexcept = default;
  ExportElement& operator=(ExportElement&& other) noexcept;
  ExportElement(const ExportElement&) = delete;
  ExportElement& operator=(const ExportElement&) = delete;
  ~ExportElement();

  // Appends the attribute (name, value) after the existing ones.
  void add_attribute(std::string name, std::string value);
  // Moves `child` to the end of this element's children and returns it where
  // it now lives; the reference stays valid until the next child is appended
  // to this element.
  ExportElement& append_child(ExportElement child);
  // Appends a new element named `name`, built in place, and returns it as
  // append_child does.
  ExportElement& append_new_child(std::string name);
  // Makes room for `count` children in all, so that appending them moves no
  // earlier child; changes nothing that is written.
  void reserve_children(std::size_t count);
  // Makes the text present with `text`, replacing any earlier text.
  void set_text(std::string text);

  const std::string& name() const { return name_; }
  const std::vector<ExportAttribute>& attributes() const;
  // Empty when no child was ever appended: once appended, a child stays.
  const std::vector<ExportElement>& children() const;
  const std::optional<std::string>& text() const { return text_; }

 private:
  // Attributes and children, allocated with the first of either: most
  // elements of an export are leaves, which then stay small.
  struct Branches;

  Branches& branches();
  // Takes the children away from this element and releases them one element
  // at a time from an explicit work list.
  void release_children() noexcept;

  std::string name_;
  std::optional<std::string> text_;
  std::unique_ptr<Branches> branches_;
};

struct ExportElement::Branches {
  std::vector<ExportAttribute> attributes;
  std::vector<ExportElement> children;
};

inline const std::vector<ExportAttribute>& ExportElement::attributes() const {
  static const std::vector<ExportAttribute> kNone;
  return branches_ ? branches_->attributes : kNone;
}

inline const std::vector<ExportElement>& ExportElement::children() const {
  static const std::vector<ExportElement> kNone;
  return branches_ ? branches_->children : kNone;
}

}  // namespace morvex
