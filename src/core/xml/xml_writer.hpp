// The XML text writer of the export format: line feed breaks, tab indentation.
#pragma once

#include <string>

#include "core/xml/xml_element.hpp"

namespace morvex {

// Returns the text of `root` and everything under it, as the export format
// defines it with the line break "\n" and the indentation "\t":
//   - no declaration before the root and no line break after it;
//   - an element without children and text takes the short form "<name/>";
//   - otherwise its start tag, its body and its end tag each start a line; the
//     body holds each child's text followed by a line feed, then the text;
//   - the body is cut at every "\n" (a final empty piece is no line), each
//     line loses one trailing "\r" and is indented by one "\t" more than the
//     element, and these two steps repeat at every enclosing element;
//   - "&", "<", ">", "'" and '"' are written as entities in attribute values
//     and texts, except that the first "<![CDATA[" ... "]]>" of a text is kept
//     unchanged.
// Names are written as stored. Time and memory are linear in the length of
// the text written, whatever the depth of the tree; the tree is walked
// without recursion.
std::string write_xml(const ExportElement& root);

}  // namespace morvex
