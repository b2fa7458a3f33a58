// The engine's core alone, one call per request: the yardstick for what a call from Python adds.
//
// bench_engine.py starts this program with the tokens and rules it hands to `engine`, and asks
// for one timed call at a time, between its own, so that both sides alternate round by round
// under the same machine load. What is timed is `run_engine` and the flush of its lines (to
// /dev/null), as a call from Python runs them; the token list and the rule map are copied
// before the clock starts, and the tree is freed after it stops, as Python frees its result.
//
// Usage: engine_core_bench TOKENS RULES
// TOKENS holds one token per line; RULES one rule in two lines, its key then its value (tokens
// hold no white space, and the benchmark's rules no line break). For each line read on
// standard input, one call runs and its wall time in seconds is written as one line.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "bench_files.hpp"
#include "core/base/text_list.hpp"
#include "core/engine/engine.hpp"
#include "core/engine/rule_map.hpp"
#include "core/output/diagnostic_output.hpp"

using morvex::bench::lines_of;

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: engine_core_bench TOKENS RULES\n");
    return 2;
  }
  const std::vector<std::string> tokens = lines_of(argv[1], "engine_core_bench");
  const std::vector<std::string> rule_lines = lines_of(argv[2], "engine_core_bench");
  if (rule_lines.size() % 2 != 0) {
    std::fprintf(stderr, "engine_core_bench: %s has a key without a value\n", argv[2]);
    return 2;
  }
  const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null_fd < 0) {
    std::perror("engine_core_bench: /dev/null");
    return 1;
  }
  for (std::string request; std::getline(std::cin, request);) {
    morvex::TextList token_list;
    for (const std::string& token : tokens) {
      token_list.push_back(token);
    }
    morvex::RuleMap rules(rule_lines.size() / 2);
    for (std::size_t k = 0; k < rule_lines.size(); k += 2) {
      rules.insert_or_assign(rule_lines[k], rule_lines[k + 1]);
    }
    double seconds = 0;
    {
      morvex::DiagnosticOutput out(null_fd);
      const auto start = std::chrono::steady_clock::now();
      auto tree = morvex::run_engine(std::move(token_list), std::move(rules), out);
      const bool written = tree && out.finish();
      seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      if (!written) {
        std::fprintf(stderr, "engine_core_bench: the engine failed\n");
        return 1;
      }
    }
    std::printf("%.9f\n", seconds);
    std::fflush(stdout);
  }
  ::close(null_fd);
  return 0;
}
