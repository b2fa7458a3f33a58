// Exporting a tree as XML text, with one diagnostic line per visited node.
#pragma once

#include "core/base/result.hpp"
#include "core/engine/engine_sink.hpp"
#include "core/output/diagnostic_output.hpp"
#include "core/tree/tree.hpp"
#include "core/xml/xml_output.hpp"
#include "core/xml/xml_sink.hpp"

namespace morvex {

// Returns the XML text of `tree`, as UTF-8: a root element "test" holding
// one "chunk" element per node of the top level (the last level; a tree
// without levels counts as having an empty top level), in order. A leaf is a
// "chunk" whose text is the node's text; a node of any other level is a
// "chunk" with the attribute "type" set to its text, holding one "chunk" per
// entry of its children, in order, from the level below. A node listed by
// two parents is written under each. The text is written as the export
// format defines it with the line break "\n" and the indentation "\t":
//   - no declaration before the root and no line break after it;
//   - an element without children and text takes the short form "<name/>";
//   - otherwise its start tag, its body and its end tag each start a line;
//     the body holds each child's text followed by a line feed, then the
//     text;
//   - the body is cut at every "\n" (a final empty piece is no line), each
//     line loses one trailing "\r" and is indented by one "\t" more than the
//     element, and these two steps repeat at every enclosing element;
//   - "&", "<", ">", "'" and '"' are written as entities in attribute values
//     and texts, except that the first "<![CDATA[" ... "]]>" of a text is
//     kept unchanged.
// Time and memory are linear in the length of the text written, whatever the
// depth of the tree; the tree is walked without recursion.
//
// Nodes are visited depth first, parent before children. Each visit first
// ends the line "lvl : {lvl} ; i : {i}" on `out`, then looks the node up: a
// children entry that names no node fails with "index out of bounds: the len
// is {L} but the index is {X}", L the size of the level below and X the
// entry. A failed diagnostic write fails the export with the writer's error.
// All lines are written out (`out.finish()`) before the text is returned;
// the lines printed before a failure stay printed.
Result<XmlText> export_tree_xml(const Tree& tree, DiagnosticOutput& out);

// The same, with the per-node lines sent nowhere: none is formatted.
Result<XmlText> export_tree_xml(const Tree& tree, NoLines);

// The same text, handed to `sink` as the walk goes (see XmlSink) instead of
// kept whole, so that the export's memory does not grow with its text; the
// per-node lines are printed as above, meanwhile. A failed write of the sink
// or of a line, or a failed lookup, fails the export with its error; the
// bytes handed on before stay handed on.
Status<> export_tree_xml(const Tree& tree, DiagnosticOutput& out, XmlSink& sink);
Status<> export_tree_xml(const Tree& tree, NoLines, XmlSink& sink);

}  // namespace morvex
