// Lines of what a captured descriptor received.
#include "support/captured_fd.hpp"

namespace morvex::test_support {

// Cuts at each line feed. "a\nb" gives {"a", "b"}, and "a\n" gives just {"a"} because the loop
// stops once start reaches the end. "\n\n" gives two empty lines, and "" gives none.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace morvex::test_support
