// Building and releasing the in-memory XML element tree.
#include "core/xml/xml_element.hpp"

#include <utility>

namespace morvex {

ExportElement::ExportElement(std::string name) { name_ = keep(std::move(name)); }

ExportElement& ExportElement::operator=(ExportElement&& other) noexcept {
  if (this != &other) {
    release_children();
    name_ = other.name_;
    text_ = other.text_;
    branches_ = std::move(other.branches_);
  }
  return *this;
}

ExportElement::Branches& ExportElement::branches() {
  if (!branches_) {
    branches_ = std::make_unique<Branches>();
  }
  return *branches_;
}

std::string_view ExportElement::keep(std::string text) {
  Branches& own = branches();
  own.kept.push_front(std::move(text));
  return own.kept.front();
}

void ExportElement::add_attribute(std::string name, std::string value) {
  const std::string_view kept_name = keep(std::move(name));
  add_attribute_view(kept_name, keep(std::move(value)));
}

void ExportElement::add_attribute_view(std::string_view name, std::string_view value) {
  branches().attributes.push_back(ExportAttribute{name, value});
}

ExportElement& ExportElement::append_child(ExportElement child) {
  return branches().children.emplace_back(std::move(child));
}

ExportElement& ExportElement::append_child_with_name_view(std::string_view name) {
  return branches().children.emplace_back(NameView{}, name);
}

void ExportElement::reserve_children(std::size_t count) { branches().children.reserve(count); }

void ExportElement::set_text(std::string text) { text_ = keep(std::move(text)); }

// The work list is a stack of pending elements. It must not allocate (this
// runs in destructors) and must not recurse (element trees may be very deep),
// so an element whose children are taken over carries the rest of the stack
// as its own children and sits at the bottom of the new stack: it is popped
// again only once the stack above it is empty, and then simply hands its
// children back. Every element is moved a bounded number of times.
void ExportElement::release_children() noexcept {
  if (!branches_ || branches_->children.empty()) {
    return;
  }
  std::vector<ExportElement> pending = std::move(branches_->children);
  branches_->children.clear();
  while (!pending.empty()) {
    if (pending.back().children().empty()) {
      pending.pop_back();
      continue;
    }
    ExportElement next = std::move(pending.back());
    pending.pop_back();
    std::vector<ExportElement>& next_children = next.branches_->children;
    std::vector<ExportElement> taken = std::move(next_children);
    next_children.clear();
    if (pending.empty()) {
      pending = std::move(taken);
      continue;
    }
    // Popping `next` left a free slot in `pending`, and popping the last of
    // `taken` leaves one there: the two pushes below reuse those slots.
    ExportElement last = std::move(taken.back());
    taken.pop_back();
    pending.push_back(std::move(last));
    next_children = std::move(pending);
    taken.push_back(std::move(next));
    std::swap(taken.front(), taken.back());
    pending = std::move(taken);
  }
}

}  // namespace morvex
