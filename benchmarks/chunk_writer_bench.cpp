// The chunk writers alone: each text's CoNLL columns and JSON Lines, written from its analysis
// over and over, with the engine's runs done before the clock starts.
//
// Usage: chunk_writer_bench RULES ROUNDS TOKENS...
// RULES holds one rule in two lines, its key then its value; each TOKENS file holds one text's
// tokens, one per line (tokens hold no white space). Each round writes every text's columns,
// then every text's lines, each into a new string as a call from Python does; prints the
// median time of each over the rounds, and the bytes one round writes.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench_files.hpp"
#include "core/analysis/chunk_writer.hpp"
#include "core/base/text_list.hpp"
#include "core/engine/prepared_rules.hpp"
#include "core/pipeline/pipeline.hpp"

using morvex::bench::lines_of;
using morvex::bench::median;

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: chunk_writer_bench RULES ROUNDS TOKENS...\n");
    return 2;
  }
  const std::vector<std::string> rule_lines = lines_of(argv[1], "chunk_writer_bench");
  morvex::RuleMap rule_map(rule_lines.size() / 2);
  for (std::size_t k = 0; k + 1 < rule_lines.size(); k += 2) {
    rule_map.insert_or_assign(rule_lines[k], rule_lines[k + 1]);
  }
  const morvex::PreparedRules rules(std::move(rule_map));
  const int rounds = std::max(1, std::atoi(argv[2]));

  morvex::PipelineRequest request;
  request.matches = true;
  request.leaf_labels = true;
  request.xml = morvex::PipelineRequest::Xml::kNone;
  std::vector<morvex::PipelineResult> results;
  for (int k = 3; k < argc; ++k) {
    morvex::TextList tokens;
    for (const std::string& token : lines_of(argv[k], "chunk_writer_bench")) {
      tokens.push_back(token);
    }
    auto ran = morvex::run_pipeline(std::move(tokens), rules, request);
    if (!ran) {
      std::fprintf(stderr, "chunk_writer_bench: the run of %s failed\n", argv[k]);
      return 1;
    }
    results.push_back(std::move(ran).value());
  }
  const auto text_of = [&](const morvex::PipelineResult& result) {
    return morvex::AnalysedText{result.tree, result.matches, rules.label_rules(),
                                rules.pattern_rules(), result.leaf_labels};
  };

  std::vector<double> conll_seconds;
  std::vector<double> jsonl_seconds;
  std::size_t conll_bytes = 0;
  std::size_t jsonl_bytes = 0;
  for (int round = 0; round < rounds; ++round) {
    conll_bytes = 0;
    jsonl_bytes = 0;
    auto start = std::chrono::steady_clock::now();
    for (const morvex::PipelineResult& result : results) {
      std::string out;
      morvex::append_conll(text_of(result), out);
      conll_bytes += out.size();
    }
    auto stop = std::chrono::steady_clock::now();
    conll_seconds.push_back(std::chrono::duration<double>(stop - start).count());
    start = std::chrono::steady_clock::now();
    for (const morvex::PipelineResult& result : results) {
      std::string out;
      morvex::append_jsonl(text_of(result), "source.txt", out);
      jsonl_bytes += out.size();
    }
    stop = std::chrono::steady_clock::now();
    jsonl_seconds.push_back(std::chrono::duration<double>(stop - start).count());
  }
  std::printf("conll %.2f ms (%zu bytes)\njsonl %.2f ms (%zu bytes)\n", 1e3 * median(conll_seconds),
              conll_bytes, 1e3 * median(jsonl_seconds), jsonl_bytes);
  return 0;
}
