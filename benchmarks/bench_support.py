"""What the benchmarks share: the corpus, median timing and file descriptor 1 pointed elsewhere."""

import contextlib
import os
import statistics
import sys
import time
from pathlib import Path

import morvex

CORPUS = Path(__file__).resolve().parents[2] / "shared" / "corpus" / "fr-nouvelles19"


def corpus_texts(file_count=None):
    """The corpus texts, in file name order; the first `file_count` only when given."""
    files = sorted(CORPUS.glob("*.txt"))[:file_count]
    if not files:
        raise SystemExit(f"no corpus found in {CORPUS}")
    return [path.read_text(encoding="utf-8") for path in files]


def corpus_tokens(file_count=None):
    """The tokens of the corpus texts, one text after the other."""
    tokens = []
    for text in corpus_texts(file_count):
        tokens.extend(morvex.tokenize(text))
    return tokens


def median_seconds(run, repeats):
    """The median wall time of `repeats` calls of `run()`."""
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        run()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


@contextlib.contextmanager
def stdout_to(fd):
    """Points file descriptor 1, where the module prints, at `fd` for the block."""
    sys.stdout.flush()
    saved = os.dup(1)
    try:
        os.dup2(fd, 1)
        yield
    finally:
        os.dup2(saved, 1)
        os.close(saved)


@contextlib.contextmanager
def stdout_to_devnull():
    with open(os.devnull, "wb") as devnull, stdout_to(devnull.fileno()):
        yield
