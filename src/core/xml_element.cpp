// Building and releasing the in-memory XML element tree.
#include "core/xml_element.hpp"

#include <utility>

namespace morvex {

ExportElement& ExportElement::operator=(ExportElement&& other) noexcept {
  if (this != &other) {
    release_children();
    name_ = std::move(other.name_);
    attributes_ = std::move(other.attributes_);
    children_ = std::move(other.children_);
    text_ = std::move(other.text_);
  }
  return *this;
}

ExportElement::~ExportElement() { release_children(); }

void ExportElement::add_attribute(std::string name, std::string value) {
  attributes_.push_back(ExportAttribute{std::move(name), std::move(value)});
}

ExportElement& ExportElement::append_child(ExportElement child) {
  return children_.emplace_back(std::move(child));
}

ExportElement& ExportElement::append_new_child(std::string name) {
  return children_.emplace_back(std::move(name));
}

void ExportElement::reserve_children(std::size_t count) { children_.reserve(count); }

void ExportElement::set_text(std::string text) { text_ = std::move(text); }

// The work list is a stack of pending elements. It must not allocate (this
// runs in destructors) and must not recurse (element trees may be very deep),
// so an element whose children are taken over carries the rest of the stack
// as its own children and sits at the bottom of the new stack: it is popped
// again only once the stack above it is empty, and then simply hands its
// children back. Every element is moved a bounded number of times.
void ExportElement::release_children() noexcept {
  if (children_.empty()) {
    return;
  }
  std::vector<ExportElement> pending = std::move(children_);
  children_.clear();
  while (!pending.empty()) {
    if (pending.back().children_.empty()) {
      pending.pop_back();
      continue;
    }
    ExportElement next = std::move(pending.back());
    pending.pop_back();
    std::vector<ExportElement> taken = std::move(next.children_);
    next.children_.clear();
    if (pending.empty()) {
      pending = std::move(taken);
      continue;
    }
    // Popping `next` left a free slot in `pending`, and popping the last of
    // `taken` leaves one there: the two pushes below reuse those slots.
    ExportElement last = std::move(taken.back());
    taken.pop_back();
    pending.push_back(std::move(last));
    next.children_ = std::move(pending);
    taken.push_back(std::move(next));
    std::swap(taken.front(), taken.back());
    pending = std::move(taken);
  }
}

}  // namespace morvex
