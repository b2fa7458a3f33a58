// The system's description of an error number, through strerror_r.
#include "core/output/error_text.hpp"

#include <string.h>

namespace morvex {

namespace {

// strerror_r comes in a GNU flavour returning the text and an XSI flavour
// filling the buffer; these overloads accept whichever the C library has.
[[maybe_unused]] const char* strerror_text(int result, const char* buffer) {
  return result == 0 ? buffer : "Unknown error";
}
[[maybe_unused]] const char* strerror_text(const char* result, const char*) { return result; }

}  // namespace

std::string describe_errno(int error_number) {
  char buffer[256] = {};
  return strerror_text(strerror_r(error_number, buffer, sizeof buffer), buffer);
}

}  // namespace morvex
