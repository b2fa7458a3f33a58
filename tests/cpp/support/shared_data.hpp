// Where the data sets that live beside the repository are, and what a test does without them.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace morvex::test_support {

// The folder of the shared data sets (the French corpus, the UCD files): the
// environment variable MORVEX_SHARED_DATA (an absolute path, or one relative
// to the working directory), or else the folder `shared` beside the
// repository. The Python tests and the benchmarks read the same setting.
std::filesystem::path shared_data_dir();

// The UCD 15.0.0 files' folder within it.
std::filesystem::path ucd_dir();

// Whether a missing data set fails a test rather than skipping it: when the
// environment variable CI is set, so that CI can never pass without its data.
bool shared_data_required();

}  // namespace morvex::test_support

// Skips the calling test (or fixture set-up) when `required` does not exist, or
// fails it when shared_data_required().
#define MORVEX_REQUIRE_SHARED_DATA(required)                                       \
  do {                                                                             \
    const std::filesystem::path morvex_required_path = (required);                 \
    if (!std::filesystem::exists(morvex_required_path)) {                          \
      if (::morvex::test_support::shared_data_required()) {                        \
        GTEST_FAIL() << "shared data not found: " << morvex_required_path.string() \
                     << " (set MORVEX_SHARED_DATA)";                               \
      }                                                                            \
      GTEST_SKIP() << "shared data not found: " << morvex_required_path.string()   \
                   << " (set MORVEX_SHARED_DATA)";                                 \
    }                                                                              \
  } while (false)
