// The export format's writing procedure, followed step by step: a test oracle.
#pragma once

#include <string>
#include <string_view>

#include "core/xml/xml_element.hpp"

namespace morvex::test_support {

// Returns the text of `element` with the line break `nl` and the indentation
// `ind`, built exactly as the format defines it: each element's whole text is
// built first (recursively) and then copied, line by line, into its parent's
// body. Slow (time grows with text length times depth) and recursive; meant
// only as the reference that the fast writer is checked against.
std::string literal_write_xml(const ExportElement& element, std::string_view nl,
                              std::string_view ind);

}  // namespace morvex::test_support
