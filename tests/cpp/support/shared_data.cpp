// Where the data sets that live beside the repository are, and what a test does without them.
#include "support/shared_data.hpp"

#include <cstdlib>

namespace morvex::test_support {

std::filesystem::path shared_data_dir() {
  const char* setting = std::getenv("MORVEX_SHARED_DATA");
  if (setting != nullptr && setting[0] != '\0') {
    return std::filesystem::absolute(setting);
  }
  return std::filesystem::path(MORVEX_SOURCE_DIR).parent_path() / "shared";
}

std::filesystem::path ucd_dir() { return shared_data_dir() / "ucd-15.0.0"; }

bool shared_data_required() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && ci[0] != '\0';
}

}  // namespace morvex::test_support
