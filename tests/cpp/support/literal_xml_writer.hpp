// The export format followed literally, step by step: a test oracle.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/tree/tree.hpp"

namespace morvex::test_support {

// An XML element as the format's procedure reads it: a name, attributes in
// order, children in order, and a text that may be absent.
struct LiteralElement {
  std::string name;
  std::vector<std::pair<std::string, std::string>> attributes = {};
  std::vector<LiteralElement> children = {};
  std::optional<std::string> text = std::nullopt;
};

// Returns the text of `element` with the line break `nl` and the indentation
// `ind`, built exactly as the format defines it: each element's whole text is
// built first (recursively) and then copied, line by line, into its parent's
// body. Slow (time grows with text length times depth) and recursive; meant
// only as the reference that the export is checked against.
std::string literal_write_xml(const LiteralElement& element, std::string_view nl,
                              std::string_view ind);

// The elements of the export of `tree`, built node by node as the mapping
// defines them (recursively, from the top level's nodes down): a root "test"
// holding one "chunk" per top node; a leaf's "chunk" has its text, any other
// node's the attribute "type" and one "chunk" per children entry. Appends to
// `lines` the line "lvl : {lvl} ; i : {i}" of each node visited, in order.
// The tree must be consistent.
LiteralElement literal_export_elements(const Tree& tree, std::vector<std::string>& lines);

// The XML text of `tree` as the export defines it: its elements written with
// "\n" and "\t".
std::string literal_export_xml(const Tree& tree);

}  // namespace morvex::test_support
