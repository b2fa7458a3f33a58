// The export of a wide tree kept whole against streamed to a descriptor: time and peak memory.
//
// The tree holds 3 million leaves in groups of three, about 130 MB of XML. Each side runs in
// a fresh process (this program started again with the side's name), so that its peak
// resident set is its own: building the tree, then exporting it with the per-node lines sent
// nowhere, kept whole in memory and then written to /dev/null, or handed to /dev/null in
// batches as the walk goes. Prints each side's median time over the rounds and its peak
// resident set above the tree's, against the XML's size.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/pipeline/xml_to_descriptor.hpp"
#include "core/platform/system.hpp"
#include "core/tree/tree_builder.hpp"
#include "core/xml/tree_export.hpp"

namespace {

constexpr std::size_t kLeaves = 3'000'000;
constexpr int kRounds = 5;

morvex::Tree wide_tree() {
  morvex::TextList leaves;
  for (std::size_t k = 0; k < kLeaves; ++k) {
    leaves.push_back("mot" + std::to_string(k % 1000));
  }
  morvex::TreeBuilder builder(std::move(leaves));
  builder.start_level(kLeaves / 3, 2 * (kLeaves / 3), kLeaves);
  for (std::uint64_t k = 0; k + 2 < kLeaves; k += 3) {
    const std::uint64_t children[] = {k, k + 1, k + 2};
    builder.add_node("GN", children);
  }
  return std::move(builder).finish();
}

long peak_bytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss * 1024L;
}

// Exports `tree` once as `side` says; returns the XML's size.
std::size_t export_once(const morvex::Tree& tree, std::string_view side, int null_fd) {
  if (side == "kept") {
    auto xml = morvex::export_tree_xml(tree, morvex::NoLines{});
    if (!xml || morvex::write_all(null_fd, xml.value().view()) != 0) {
      std::exit(1);
    }
    return xml.value().size;
  }
  struct Counted final : morvex::XmlSink {
    morvex::XmlToDescriptor to;
    std::size_t size = 0;
    explicit Counted(int fd) : to(fd, nullptr) {}
    morvex::Status<> write(std::string_view bytes) override {
      size += bytes.size();
      return to.write(bytes);
    }
  } sink(null_fd);
  if (!morvex::export_tree_xml(tree, morvex::NoLines{}, sink)) {
    std::exit(1);
  }
  return sink.size;
}

int run_side(std::string_view side) {
  const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  const morvex::Tree tree = wide_tree();
  const long before = peak_bytes();
  std::vector<double> seconds;
  std::size_t size = 0;
  for (int round = 0; round < kRounds; ++round) {
    const auto start = std::chrono::steady_clock::now();
    size = export_once(tree, side, null_fd);
    seconds.push_back(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(seconds.begin(), seconds.end());
  std::printf("%-9s %10.1f ms %12.1f MB %14.3f MB\n", std::string(side).c_str(),
              seconds[seconds.size() / 2] * 1e3, static_cast<double>(size) / 1e6,
              static_cast<double>(peak_bytes() - before) / 1e6);
  ::close(null_fd);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2) {
    return run_side(argv[1]);
  }
  std::printf("%-9s %13s %15s %17s\n", "side", "median", "XML", "peak over tree");
  std::fflush(stdout);
  for (const char* side : {"kept", "streamed"}) {
    const std::string command = std::string(argv[0]) + " " + side;
    if (std::system(command.c_str()) != 0) {
      return 1;
    }
  }
  return 0;
}
