// Fuzz target: the one-pass XML writer writes exactly what the literal writer writes.
#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/xml/xml_element.hpp"
#include "core/xml/xml_writer.hpp"
#include "support/literal_xml_writer.hpp"

namespace {

// The literal writer recurses, so the trees stay shallow enough for its stack.
constexpr int kMaxDepth = 40;

// Pieces that the writer treats specially (entities, line breaks, the CDATA
// markers), mixed with plain text.
constexpr std::array<std::string_view, 18> kPieces = {
    "a",  "chunk", " ",  "&", "<", ">",         "'",   "\"",    "\n",
    "\r", "\r\n",  "\t", "é", "😀", "<![CDATA[", "]]>", "&amp;", ""};

constexpr std::array<std::string_view, 4> kNames = {"test", "chunk", "a", "type"};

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
  return text;
}

morvex::ExportElement make_element(FuzzedDataProvider& input, int depth) {
  morvex::ExportElement element{std::string(input.PickValueInArray(kNames))};
  const int attributes = input.ConsumeIntegralInRange(0, 3);
  for (int a = 0; a < attributes; ++a) {
    element.add_attribute(std::string(input.PickValueInArray(kNames)), make_text(input));
  }
  const int children = depth < kMaxDepth ? input.ConsumeIntegralInRange(0, 4) : 0;
  for (int c = 0; c < children; ++c) {
    element.append_child(make_element(input, depth + 1));
  }
  if (input.ConsumeBool()) {
    element.set_text(make_text(input));
  }
  return element;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const morvex::ExportElement root = make_element(input, 0);
  const std::string fast = morvex::write_xml(root);
  const std::string literal = morvex::test_support::literal_write_xml(root, "\n", "\t");
  if (fast != literal) {
    std::fprintf(stderr, "writers disagree\n--- fast:\n%s\n--- literal:\n%s\n", fast.c_str(),
                 literal.c_str());
    std::abort();
  }
  return 0;
}
