"""Times the analysis of the corpus against the module's own work, and sizes its CoNLL output.

`analyse` (tokenize, engine, groups, nothing printed) over every corpus text, with the example
grammar, against `morvex.tokenize` and `morvex.engine` with file descriptor 1 on /dev/null over
the same texts. An analysis keeps the run native and makes its tokens, labels and groups into
Python objects when first read: a third side reads every group of every text, and a fourth
its tokens and labels too, so that what the laziness saves is in view. The sides alternate
round by round; prints the median time of each with the middle half of the rounds, the median
of the per-round ratios against the target (the analysis at least twice as fast), and the size
of the corpus's CoNLL columns against its text's.
Then a corpus run in one process (`run_corpus` with an output folder, as
`morvex --output-dir`) with and without a chunks folder (`--chunks-dir`): what the chunks add
against the target (at most 15 %).
"""

import argparse
import io
import os
import tempfile
from pathlib import Path

from bench_support import (
    GC_POLICY,
    alternate,
    corpus_files,
    corpus_texts,
    milliseconds_line,
    ratio_line,
    round_ratios,
)

import morvex
from morvex_tools import diagnostics_into, run_corpus
from morvex_tools.analysis import analyse, load_rules, write_conll

GRAMMAR = Path(__file__).resolve().parents[1] / "examples" / "grammar.json"


def analysed(texts, rules):
    return [analyse(text, rules) for text in texts]


def analysed_and_read(texts, rules, *parts):
    analyses = analysed(texts, rules)
    for analysis in analyses:
        for part in parts:
            getattr(analysis, part)
    return analyses


def engine_only(texts, rules):
    with open(os.devnull, "wb") as sink, diagnostics_into(sink):
        return [morvex.engine(morvex.tokenize(text), rules) for text in texts]


def corpus_run(paths, chunks):
    with tempfile.TemporaryDirectory() as folder:
        chunks_dir = os.path.join(folder, "chunks") if chunks else None
        run_corpus(paths, GRAMMAR, output_dir=os.path.join(folder, "out"), chunks_dir=chunks_dir)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--quick", action="store_true", help="a few texts, few rounds")
    args = parser.parse_args()
    rounds = 3 if args.quick else 7
    file_count = 4 if args.quick else None
    texts = corpus_texts(file_count)
    rules = dict(load_rules(GRAMMAR))

    sides = {
        "analyse": lambda _: analysed(texts, rules),
        "analyse, groups read": lambda _: analysed_and_read(texts, rules, "groups"),
        "analyse, groups, tokens, labels read": lambda _: analysed_and_read(
            texts, rules, "groups", "tokens", "labels"
        ),
        "tokenize + engine, fd 1 on /dev/null": lambda _: engine_only(texts, rules),
    }
    times = alternate(sides, rounds)
    analyses = analysed(texts, rules)
    tokens = sum(len(analysis.tokens) for analysis in analyses)
    print(f"{len(texts)} texts, {tokens:,} tokens, {rounds} rounds; {GC_POLICY}")
    for name, values in times.items():
        print(milliseconds_line(name, values))
    for side in ("analyse", "analyse, groups read", "analyse, groups, tokens, labels read"):
        speed = round_ratios(times, "tokenize + engine, fd 1 on /dev/null", side)
        print(ratio_line(f"{side}, times faster", speed, (lambda ratio: ratio >= 2, "at least 2x")))

    conll = io.StringIO()
    write_conll(analyses, conll)
    conll_size = len(conll.getvalue().encode())
    text_size = sum(len(text.encode()) for text in texts)
    print(
        f"CoNLL columns: {conll_size:,} bytes, {conll_size / text_size:.2f} times the text's "
        f"{text_size:,}; target at most 3x: {'met' if conll_size <= 3 * text_size else 'NOT met'}"
    )

    paths = corpus_files(file_count)
    runs = {
        "corpus run": lambda _: corpus_run(paths, chunks=False),
        "corpus run with --chunks-dir": lambda _: corpus_run(paths, chunks=True),
    }
    times = alternate(runs, rounds)
    for name, values in times.items():
        print(milliseconds_line(name, values))
    added = [
        ratio - 1 for ratio in round_ratios(times, "corpus run with --chunks-dir", "corpus run")
    ]
    print(
        ratio_line(
            "--chunks-dir adds, as a share", added, (lambda share: share <= 0.15, "at most 0.15")
        )
    )


if __name__ == "__main__":
    main()
