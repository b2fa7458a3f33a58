// Exporting a tree as XML text, with one diagnostic line per visited node.
#pragma once

#include <string>

#include "core/base/result.hpp"
#include "core/output/diagnostic_output.hpp"
#include "core/tree/tree.hpp"

namespace morvex {

// Returns the XML text of `tree`: a root element "test" holding one "chunk"
// element per node of the top level (the last level; a tree without levels
// counts as having an empty top level), in order. A node reached at level 0
// is a "chunk" whose text is the node's data; a node reached at any other
// level is a "chunk" with the attribute "type" set to its data, holding one
// "chunk" per entry of its children, in order, from the level below. A node
// listed by two parents is written under each. The text is written with the
// line break "\n" and the indentation "\t" (see write_xml).
//
// Nodes are visited depth first, parent before children; the top-level nodes
// are visited at the coordinates their own level and index fields name. Each
// visit first ends the line "lvl : {lvl} ; i : {i}" on `out`, then looks the
// node up. Coordinates that name no node fail with "index out of bounds: the
// len is {L} but the index is {X}", where L and X are the number of levels
// and the level when the level is missing, else the size of the level and
// the position; the children of a leaf are looked for at level 0 - 1, which
// wraps to 18446744073709551615. A failed diagnostic write fails the export
// with the writer's error. All lines are written out (`out.finish()`) before
// the text is produced; the lines printed before a failure stay printed.
Result<std::string> export_tree_xml(const Tree& tree, DiagnosticOutput& out);

}  // namespace morvex
