// Fuzz target: the export writes any tree's XML exactly as the literal procedure writes it.
#include <fcntl.h>
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/text_list.hpp"
#include "core/output/diagnostic_output.hpp"
#include "core/tree/tree_builder.hpp"
#include "core/xml/tree_export.hpp"
#include "support/literal_xml_writer.hpp"

namespace {

// The literal writer recurses, so the trees stay shallow enough for its stack.
constexpr int kMaxLevels = 40;

// Pieces that the writer treats specially (entities, line breaks, the CDATA
// markers), mixed with plain text.
constexpr std::array<std::string_view, 18> kPieces = {
    "a",  "chunk", " ",  "&", "<", ">",         "'",   "\"",    "\n",
    "\r", "\r\n",  "\t", "é", "😀", "<![CDATA[", "]]>", "&amp;", ""};

std::string make_text(FuzzedDataProvider& input) {
  std::string text;
  const int pieces = input.ConsumeIntegralInRange(0, 6);
  for (int p = 0; p < pieces; ++p) {
    if (input.ConsumeBool()) {
      text += input.ConsumeRandomLengthString(6);
    } else {
      text += input.PickValueInArray(kPieces);
    }
  }
  // Now and then a text longer than a block copy or a step of the output.
  if (input.ConsumeIntegralInRange(0, 15) == 0) {
    text += std::string(input.ConsumeIntegralInRange<std::size_t>(0, 70000), 'x');
  }
  return text;
}

// A bound on the bytes that one visit of a node with a text of `size` bytes
// writes, its own lines only: an escaped byte takes at most six, and each of
// its three lines at most one tab per level and a few bytes of markup.
std::size_t visit_bytes(std::size_t size) { return 6 * size + 3 * (kMaxLevels + 16); }

// The export writes a node's subtree once for every path down to it, so
// shared children multiply: a node keeps only the children entries that hold
// its subtree's export under this many bytes, and the tree's export under
// six times as many.
constexpr std::size_t kSubtreeBudget = std::size_t{1} << 20;

// A consistent tree: its texts in one arena whose offsets the levels keep,
// each inner node with up to four children entries naming nodes of the
// level below (repeats and parentless nodes included).
morvex::Tree make_tree(FuzzedDataProvider& input) {
  morvex::TextList leaves;
  // What the export of each node of the level below writes at most.
  std::vector<std::size_t> below_bytes;
  const int leaf_count = input.ConsumeIntegralInRange(0, 8);
  for (int k = 0; k < leaf_count; ++k) {
    const std::string text = make_text(input);
    leaves.push_back(text);
    below_bytes.push_back(visit_bytes(text.size()));
  }
  morvex::TreeBuilder builder(std::move(leaves));
  const int levels = input.ConsumeIntegralInRange(1, kMaxLevels);
  for (int lvl = 1; lvl < levels; ++lvl) {
    const std::size_t size = input.ConsumeIntegralInRange<std::size_t>(1, 6);
    builder.start_level(size, 0, 0);
    std::vector<std::size_t> level_bytes;
    for (std::size_t k = 0; k < size; ++k) {
      const std::string text = make_text(input);
      std::size_t bytes = visit_bytes(text.size());
      std::vector<std::uint64_t> children;
      const int count = below_bytes.empty() ? 0 : input.ConsumeIntegralInRange(0, 4);
      for (int c = 0; c < count; ++c) {
        const auto child = input.ConsumeIntegralInRange<std::uint64_t>(0, below_bytes.size() - 1);
        if (bytes + below_bytes[child] <= kSubtreeBudget) {
          bytes += below_bytes[child];
          children.push_back(child);
        }
      }
      builder.add_node(text, children);
      level_bytes.push_back(bytes);
    }
    below_bytes = std::move(level_bytes);
  }
  return std::move(builder).finish();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const morvex::Tree tree = make_tree(input);
  static const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  std::string fast;
  {
    morvex::DiagnosticOutput out(null_fd);
    auto exported = morvex::export_tree_xml(tree, out);
    if (!exported.ok()) {
      std::fprintf(stderr, "the export failed: %s\n", exported.error().message().c_str());
      std::abort();
    }
    fast = std::string(exported.value().view());
  }
  const std::string literal = morvex::test_support::literal_export_xml(tree);
  if (fast != literal) {
    std::fprintf(stderr, "writers disagree\n--- fast:\n%s\n--- literal:\n%s\n", fast.c_str(),
                 literal.c_str());
    std::abort();
  }
  return 0;
}
