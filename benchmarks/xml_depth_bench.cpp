// Time per output byte of the XML writer on element chains of growing depth.
//
// Every chain carries the same leaf text; only the depth changes. A writer
// that copies each line once per enclosing element would slow down per byte
// as the chain deepens; this one should stay flat.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "core/xml/xml_element.hpp"
#include "core/xml/xml_writer.hpp"

namespace {

constexpr std::size_t kDepths[] = {10, 100, 1000};
constexpr std::size_t kTextLines = 2000;
constexpr int kRounds = 7;
constexpr double kMinRoundSeconds = 0.2;

morvex::ExportElement chain(std::size_t depth, const std::string& text) {
  morvex::ExportElement element("chunk");
  element.set_text(text);
  for (std::size_t level = 1; level < depth; ++level) {
    morvex::ExportElement parent("chunk");
    parent.add_attribute("type", "GN");
    parent.append_child(std::move(element));
    element = std::move(parent);
  }
  return element;
}

// Median over rounds of the time per written byte; each round repeats the
// write until it has run long enough to time reliably.
double ns_per_byte(const morvex::ExportElement& root, std::size_t& bytes) {
  using Clock = std::chrono::steady_clock;
  std::vector<double> rounds;
  for (int round = 0; round < kRounds; ++round) {
    std::size_t written = 0;
    const Clock::time_point start = Clock::now();
    double seconds = 0;
    do {
      written += morvex::write_xml(root).size();
      seconds = std::chrono::duration<double>(Clock::now() - start).count();
    } while (seconds < kMinRoundSeconds);
    rounds.push_back(seconds * 1e9 / static_cast<double>(written));
  }
  bytes = morvex::write_xml(root).size();
  std::sort(rounds.begin(), rounds.end());
  return rounds[rounds.size() / 2];
}

}  // namespace

int main() {
  std::string text;
  for (std::size_t line = 0; line < kTextLines; ++line) {
    text += "Le petit chat & l'oiseau <dorment> au soleil.\n";
  }
  std::printf("%8s %12s %12s %8s\n", "depth", "bytes", "ns/byte", "ratio");
  double first = 0;
  for (std::size_t depth : kDepths) {
    const morvex::ExportElement root = chain(depth, text);
    std::size_t bytes = 0;
    const double ns = ns_per_byte(root, bytes);
    if (first == 0) {
      first = ns;
    }
    std::printf("%8zu %12zu %12.3f %8.2f\n", depth, bytes, ns, ns / first);
  }
  return 0;
}
