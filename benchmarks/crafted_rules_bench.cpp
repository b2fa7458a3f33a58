// The engine's time against its number of rules, for keys crafted to collide and for random keys.
//
// The crafted keys all share one value of the standard library's std::hash, which is unkeyed:
// anyone can compute it, and a rule table hashed with it puts all of them in one bucket, so that
// each insertion walks all the keys before it and the time grows with the square of their
// number. Hashed under a key drawn per process, they cost what random keys of the same shape
// cost, at every size from 25,000 to 400,000 rules: no term grows with the square of their
// number. (The time per rule of both still rises a few times over that range, as the tables
// outgrow the processor's caches and each key's visits miss them.)
//
// What is timed is what a call of `engine` does with its rules: the rule map filled from the
// pairs, the rules sorted into their tables (the label-rule lines go to /dev/null), both
// tables indexed, and a short engine run. Crafted and random keys alternate round by round.
//
// Usage: crafted_rules_bench [--max-rules N]
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "bench_files.hpp"
#include "core/engine/engine.hpp"
#include "core/engine/rule_map.hpp"
#include "core/output/diagnostic_output.hpp"
#include "support/crafted_keys.hpp"
#include "support/padded_copy.hpp"

using morvex::bench::median;

namespace {

constexpr std::size_t kRuleCounts[] = {25'000, 50'000, 100'000, 200'000, 400'000};
constexpr int kRounds = 5;

// Keys of the crafted keys' shape: sixteen ASCII bytes, no separator.
std::vector<std::string> random_keys(std::size_t count) {
  std::mt19937_64 rng(15);
  std::vector<std::string> keys;
  while (keys.size() < count) {
    std::string key(16, '\0');
    for (char& byte : key) {
      byte = static_cast<char>('0' + rng() % 75);
    }
    if (key.find('+') == std::string::npos) {
      keys.push_back(std::move(key));
    }
  }
  return keys;
}

// One engine call's handling of `keys` as label rules, in seconds.
double seconds_for(const std::vector<std::string>& keys, int null_fd) {
  const auto start = std::chrono::steady_clock::now();
  // Sized up front, as the conversion of a dict is.
  morvex::RuleMap rules(keys.size());
  for (const std::string& key : keys) {
    rules.insert_or_assign(key, "LABEL");
  }
  morvex::DiagnosticOutput out(null_fd);
  auto tree = morvex::run_engine(morvex::test_support::text_list_of({"le", "chat", "dort"}),
                                 std::move(rules), out);
  if (!tree || !out.finish()) {
    std::fprintf(stderr, "the engine failed\n");
    std::exit(1);
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t max_rules = kRuleCounts[std::size(kRuleCounts) - 1];
  if (argc == 3 && std::string_view(argv[1]) == "--max-rules") {
    max_rules = std::strtoull(argv[2], nullptr, 10);
  }
  const std::vector<std::string> all_crafted =
      morvex::test_support::keys_sharing_std_hash(max_rules);
  if (all_crafted.empty()) {
    std::fprintf(stderr, "this standard library's std::hash is not the one the keys target\n");
    return 1;
  }
  const std::vector<std::string> all_random = random_keys(max_rules);
  const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);

  std::printf("rules: label rules of 16 ASCII bytes; median of %d rounds, crafted and random\n",
              kRounds);
  std::printf("keys alternating; crafted keys share one std::hash value\n\n");
  std::printf("%10s %14s %14s %9s %18s %18s\n", "rules", "crafted", "random", "ratio",
              "crafted per rule", "random per rule");
  double first_crafted = 0;
  double first_random = 0;
  double last_crafted = 0;
  double last_random = 0;
  std::size_t first_count = 0;
  std::size_t last_count = 0;
  for (const std::size_t count : kRuleCounts) {
    if (count > max_rules) {
      break;
    }
    const std::vector<std::string> crafted(all_crafted.begin(), all_crafted.begin() + count);
    const std::vector<std::string> random(all_random.begin(), all_random.begin() + count);
    std::vector<double> crafted_times;
    std::vector<double> random_times;
    for (int round = 0; round < kRounds; ++round) {
      crafted_times.push_back(seconds_for(crafted, null_fd));
      random_times.push_back(seconds_for(random, null_fd));
    }
    const double crafted_seconds = median(crafted_times);
    const double random_seconds = median(random_times);
    std::printf("%10zu %11.2f ms %11.2f ms %8.2fx %15.0f ns %15.0f ns\n", count,
                crafted_seconds * 1e3, random_seconds * 1e3, crafted_seconds / random_seconds,
                crafted_seconds / static_cast<double>(count) * 1e9,
                random_seconds / static_cast<double>(count) * 1e9);
    if (first_count == 0) {
      first_count = count;
      first_crafted = crafted_seconds;
      first_random = random_seconds;
    }
    last_count = count;
    last_crafted = crafted_seconds;
    last_random = random_seconds;
  }
  std::printf("\ngrowth from %zu to %zu rules (%.0fx the rules): crafted %.1fx, random %.1fx\n",
              first_count, last_count,
              static_cast<double>(last_count) / static_cast<double>(first_count),
              last_crafted / first_crafted, last_random / first_random);
  ::close(null_fd);
  return 0;
}
