// The engine's worked examples, read from the table that the Python tests read too.
#include "support/engine_examples.hpp"

#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace morvex::test_support {

// gtest finds PrintTo by argument-dependent lookup when it prints a parameter, so a failing case
// is shown by its example's name.
void PrintTo(const EngineExample& example, std::ostream* out) { *out << example.name; }

std::vector<EngineExample> engine_examples() {
  // MORVEX_TEST_DATA_DIR is pasted next to string literals, so it must expand to a string literal
  // itself.
  std::ifstream file(MORVEX_TEST_DATA_DIR "/engine_examples.json");
  if (!file) {
    throw std::runtime_error("cannot open " MORVEX_TEST_DATA_DIR "/engine_examples.json");
  }
  // parse throws on malformed JSON, and each at() below throws when a field is missing. A bad
  // table therefore fails the run rather than yielding half-filled examples.
  const nlohmann::json table = nlohmann::json::parse(file);
  std::vector<EngineExample> examples;
  for (const nlohmann::json& entry : table.at("examples")) {
    EngineExample example;
    example.name = entry.at("name").get<std::string>();
    example.tokens = entry.at("tokens").get<std::vector<std::string>>();
    for (const auto& [key, value] : entry.at("rules").items()) {
      example.rules.emplace(key, value.get<std::string>());
    }
    example.label_lines = entry.at("label_lines").get<std::vector<std::string>>();
    example.lines = entry.at("lines").get<std::vector<std::string>>();
    // "levels" is an array of arrays, and each node is a two-element array of its text and its
    // children's indices. emplace_back makes the level before its nodes are read, so a level with
    // no nodes still holds its place.
    for (const nlohmann::json& level : entry.at("levels")) {
      std::vector<ExampleNode>& nodes = example.levels.emplace_back();
      for (const nlohmann::json& node : level) {
        nodes.push_back(ExampleNode{node.at(0).get<std::string>(),
                                    node.at(1).get<std::vector<std::uint64_t>>()});
      }
    }
    examples.push_back(std::move(example));
  }
  return examples;
}

}  // namespace morvex::test_support
