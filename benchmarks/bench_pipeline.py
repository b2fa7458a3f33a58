"""Times the engine through morvex_tools._pipeline, its lines sent nowhere, against
morvex.tokenize and morvex.engine with file descriptor 1 on /dev/null.

Both sides run the French chunk grammar over every text of the shared corpus, one call per
text, from the same str: the pipeline side is `run(text, rules, xml=False)` (no line
formatted, no str per token), the module side `engine(tokenize(text), rules)`. A third side
gives the pipeline the texts as the UTF-8 bytes a file holds, checked natively. The trees are
checked alike first (the same number of levels and tokens). The sides alternate round by round
(bench_support); prints the median time of each with the middle half of the rounds, and the
median of the per-round ratios against the target.

Then a dead key: the same grammar with one more pattern key of 6,400 pieces that no text
follows, over about 64 KB of the corpus, ten calls in a row, lines nowhere. Its time
against the grammar's own must stay near 1: the windows a position tries end where no key
goes on, so a key the text never follows costs nothing (the matches differ, as they do in
the module, since the longest key sets the first window of every position). The module is
not timed there: it prints every window it tries, hundreds of gigabytes.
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

    size, dead_times = time_dead_key(rules, texts, rounds)
    print(f"a dead key of 6,400 pieces, {size} bytes of text, ten calls, lines nowhere:")
    print(milliseconds_line("_pipeline.run(bytes, grammar)", dead_times["grammar"], 56))
    print(milliseconds_line("_pipeline.run(bytes, grammar + dead key)", dead_times["dead key"], 56))
    print(
        ratio_line(
            "dead key / grammar",
            round_ratios(dead_times, "dead key", "grammar"),
            (lambda ratio: ratio <= 1.1, "<= 1.1x"),
        )
    )


def time_dead_key(rules, texts, rounds):
    """Per-round times of about 64 KB of text with the grammar, and with a dead key added."""
    sample, size = [], 0
    for text in texts:
        sample.append(text.encode())
        size += len(sample[-1])
        if size >= 64_000:
            break
    data = b"\n".join(sample)[:64_000]
    data = data[: len(data.decode(errors="ignore").encode())]
    dead = dict(rules)
    dead["+".join(["DEAD"] * 6400)] = "DEAD"

    def with_rules(chosen):
        # Ten calls in a row: the first prepares the rules, which the others reuse.
        return lambda _: [_pipeline.run(data, chosen, xml=False) for _ in range(10)]

    times = alternate({"grammar": with_rules(rules), "dead key": with_rules(dead)}, rounds)
    return len(data), times


if __name__ == "__main__":
    main()
