"""What the benchmarks share: the corpus, median timing, and the test suite's modules they use.

The corpus is found through the tests' setting (MORVEX_SHARED_DATA, or the folder `shared`
beside the repository); the engine's yardstick is the tests' pure-Python twin. Diagnostic lines
are pointed away with `diagnostics_into`, from the installed command-line package.
"""

import statistics
import sys
import time
from pathlib import Path

import morvex

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests"))
from support.shared_data import CORPUS, corpus_files  # noqa: E402


def corpus_texts(file_count=None):
    """The corpus texts, in file name order; the first `file_count` only when given."""
    files = corpus_files(file_count)
    if not files:
        raise SystemExit(f"no corpus found in {CORPUS} (set MORVEX_SHARED_DATA)")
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
