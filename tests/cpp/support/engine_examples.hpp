// The engine's worked examples, read from the table that the Python tests read too.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "core/engine/rule_map.hpp"

namespace morvex::test_support {

// A node as the examples write it: its text and its children.
struct ExampleNode {
  std::string data;
  std::vector<std::uint64_t> children;

  bool operator==(const ExampleNode&) const = default;
};

// One engine call and what it prints and builds.
struct EngineExample {
  std::string name;
  std::vector<std::string> tokens;
  RuleMap rules;
  // The label-rule lines, sorted: their order is unspecified.
  std::vector<std::string> label_lines;
  // The lines printed after them, in order.
  std::vector<std::string> lines;
  // The tree's levels, bottom first; a node's level and index are its place.
  std::vector<std::vector<ExampleNode>> levels;
};

// Prints the example's name in failure messages.
void PrintTo(const EngineExample& example, std::ostream* out);

// Every example of tests/data/engine_examples.json, in order. Throws when the
// table cannot be read.
std::vector<EngineExample> engine_examples();

}  // namespace morvex::test_support
