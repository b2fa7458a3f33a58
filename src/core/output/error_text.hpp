// The system's description of an error number.
#pragma once

#include <string>

namespace morvex {

// The C library's text for `error_number` (an errno value), such as "No space
// left on device"; "Unknown error" when it has none.
std::string describe_errno(int error_number);

}  // namespace morvex
