// Time per output byte of the XML export on chains of growing depth.
//
// Every chain carries the same leaf text; only the depth changes. A writer
// that copies each line once per enclosing element would slow down per byte
// as the chain deepens; this one should stay flat.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/output/diagnostic_output.hpp"
#include "core/tree/tree_builder.hpp"
#include "core/xml/tree_export.hpp"

namespace {

constexpr std::size_t kDepths[] = {10, 100, 1000};
constexpr std::size_t kTextLines = 2000;
constexpr int kRounds = 7;
constexpr double kMinRoundSeconds = 0.2;

// A tree of `depth` levels, one node each: the leaf carries `text`, every
// node above it "GN" and the single child 0.
morvex::Tree chain(std::size_t depth, const std::string& text) {
  morvex::TextList leaves;
  leaves.push_back(text);
  morvex::TreeBuilder builder(std::move(leaves));
  const std::uint64_t only_child = 0;
  for (std::size_t level = 1; level < depth; ++level) {
    builder.start_level(1, 2, 1);
    builder.add_node("GN", std::span<const std::uint64_t>(&only_child, 1));
  }
  return std::move(builder).finish();
}

// The size of the export of `tree`, its per-node lines to /dev/null.
std::size_t export_size(const morvex::Tree& tree, int null_fd) {
  morvex::DiagnosticOutput out(null_fd);
  auto xml = morvex::export_tree_xml(tree, out);
  if (!xml.ok()) {
    std::fprintf(stderr, "the export failed: %s\n", xml.error().message().c_str());
    std::exit(1);
  }
  return xml.value().size;
}

// Median over rounds of the time per written byte; each round repeats the
// write until it has run long enough to time reliably.
double ns_per_byte(const morvex::Tree& root, int null_fd, std::size_t& bytes) {
  using Clock = std::chrono::steady_clock;
  std::vector<double> rounds;
  for (int round = 0; round < kRounds; ++round) {
    std::size_t written = 0;
    const Clock::time_point start = Clock::now();
    double seconds = 0;
    do {
      written += export_size(root, null_fd);
      seconds = std::chrono::duration<double>(Clock::now() - start).count();
    } while (seconds < kMinRoundSeconds);
    rounds.push_back(seconds * 1e9 / static_cast<double>(written));
  }
  bytes = export_size(root, null_fd);
  std::sort(rounds.begin(), rounds.end());
  return rounds[rounds.size() / 2];
}

}  // namespace

int main() {
  std::string text;
  for (std::size_t line = 0; line < kTextLines; ++line) {
    text += "Le petit chat & l'oiseau <dorment> au soleil.\n";
  }
  const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  std::printf("%8s %12s %12s %8s\n", "depth", "bytes", "ns/byte", "ratio");
  double first = 0;
  for (std::size_t depth : kDepths) {
    const morvex::Tree root = chain(depth, text);
    std::size_t bytes = 0;
    const double ns = ns_per_byte(root, null_fd, bytes);
    if (first == 0) {
      first = ns;
    }
    std::printf("%8zu %12zu %12.3f %8.2f\n", depth, bytes, ns, ns / first);
  }
  ::close(null_fd);
  return 0;
}
