// What the core benchmarks share: their input files read as lines, and the
// median of their rounds.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace morvex::bench {

// The lines of the file at `path`; a file that cannot be read ends the
// benchmark `program` with status 2.
inline std::vector<std::string> lines_of(const char* path, const char* program) {
  std::ifstream file(path, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) {
    lines.push_back(std::move(line));
  }
  if (file.bad() || (!file.eof() && file.fail())) {
    std::fprintf(stderr, "%s: cannot read %s\n", program, path);
    std::exit(2);
  }
  return lines;
}

inline double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace morvex::bench
