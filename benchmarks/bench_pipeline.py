"""Times the engine through morvex_tools._pipeline, its lines sent nowhere, against
morvex.tokenize and morvex.engine with file descriptor 1 on /dev/null.

Both sides run the French chunk grammar over every text of the shared corpus, one call per
text, from the same str: the pipeline side is `run(text, rules, xml=False)` (no line
formatted, no str per token), the module side `engine(tokenize(text), rules)`. A third side
gives the pipeline the texts as the UTF-8 bytes a file holds, checked natively. The trees are
checked alike first (the same number of levels and tokens). The sides alternate round by round
(bench_support); prints the median time of each with the middle half of the rounds, and the
median of the per-round ratios against the target.
"""

import argparse
import contextlib
import json
import os
from pathlib import Path

from bench_support import (
    GC_POLICY,
    alternate,
    corpus_texts,
    milliseconds_line,
    ratio_line,
    round_ratios,
)

import morvex
from morvex_tools import _pipeline

GRAMMAR = Path(__file__).resolve().parent / "french_chunk_grammar.json"
TARGET = 2.5


@contextlib.contextmanager
def standard_output_discarded():
    """File descriptor 1 on /dev/null for the block, where morvex.engine prints its lines."""
    saved = os.dup(1)
    null = os.open(os.devnull, os.O_WRONLY)
    try:
        os.dup2(null, 1)
        yield
    finally:
        os.dup2(saved, 1)
        os.close(saved)
        os.close(null)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--quick", action="store_true", help="ten texts, few rounds")
    parser.add_argument("--rounds", type=int, default=None)
    args = parser.parse_args()
    rounds = args.rounds or (3 if args.quick else 9)

    rules = json.loads(GRAMMAR.read_text(encoding="utf-8"))
    texts = corpus_texts(10 if args.quick else None)
    encoded = [text.encode() for text in texts]

    def module_side(_):
        return [morvex.engine(morvex.tokenize(text), rules) for text in texts]

    def pipeline_side(_):
        return [_pipeline.run(text, rules, xml=False) for text in texts]

    def pipeline_bytes_side(_):
        return [_pipeline.run(data, rules, xml=False) for data in encoded]

    with standard_output_discarded():
        trees = module_side(None)
        results = pipeline_side(None)
        token_count = 0
        for tree, result in zip(trees, results, strict=True):
            if (len(tree.data), len(tree.data[0])) != (result.levels, result.token_count):
                raise SystemExit("the pipeline built a different tree")
            token_count += result.token_count
        del trees, results
        times = alternate(
            {
                "module": module_side,
                "pipeline": pipeline_side,
                "pipeline-bytes": pipeline_bytes_side,
            },
            rounds,
        )

    print(
        f"pipeline: {len(texts)} corpus texts, {token_count} tokens, {len(rules)} rules, "
        f"{rounds} rounds"
    )
    print(GC_POLICY)
    print(
        milliseconds_line("morvex.tokenize + morvex.engine, fd 1 on /dev/null", times["module"], 56)
    )
    print(milliseconds_line("_pipeline.run(str, xml=False), lines nowhere", times["pipeline"], 56))
    print(
        milliseconds_line(
            "_pipeline.run(bytes, xml=False), lines nowhere", times["pipeline-bytes"], 56
        )
    )
    for name in ("pipeline", "pipeline-bytes"):
        print(
            ratio_line(
                f"{name} faster than the module by",
                round_ratios(times, "module", name),
                (lambda ratio: ratio >= TARGET, f">= {TARGET}x"),
            )
        )


if __name__ == "__main__":
    main()
