// The system's description of an error number, through the C runtime's strerror_s.
#include "core/output/error_text.hpp"

#include <string.h>

namespace morvex {

std::string describe_errno(int error_number) {
  char buffer[256] = {};
  return strerror_s(buffer, sizeof buffer, error_number) == 0 ? buffer : "Unknown error";
}

}  // namespace morvex
