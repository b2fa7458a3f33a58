// The export format's writer: the paths that hot loops call out of line.
#include "core/xml/xml_output.hpp"

namespace morvex {

void XmlOutput::put_text_element_apart(const TextElementParts& parts, PaddedText text) {
  put_text_element(parts.start_tag_, text, parts.end_tag_, parts.depth_);
}

}  // namespace morvex
