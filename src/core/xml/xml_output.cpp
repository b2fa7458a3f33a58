// The export format's writer: the paths kept out of line.
#include "core/xml/xml_output.hpp"

#include <cstring>

namespace morvex {

void XmlOutput::put_text_element_apart(const TextElementParts& parts, PaddedText text) {
  put_text_element(parts.start_tag_, text, parts.end_tag_, parts.depth_);
}

Status<> XmlOutput::hand_on(XmlSink& sink) {
  const std::size_t kept = size() - 1;
  MORVEX_TRY(sink.write(std::string_view(bytes_.data(), kept)));
  bytes_.data()[0] = bytes_.data()[kept];
  cursor_ = bytes_.data() + 1;
  return {};
}

}  // namespace morvex
