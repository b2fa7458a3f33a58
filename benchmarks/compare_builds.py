"""Times morvex.engine in two builds of the module, installed in two interpreters, side by side.

Two builds cannot share one process (the module initialises once per process), so each round
runs one fresh process per build, in an order that alternates from round to round, each pinned
to the same processor where the system allows it. A process times `calls` engine calls on the
whole corpus with file descriptor 1 on /dev/null and keeps the fastest. Prints each build's
median over the rounds and the median of the per-round ratios B / A.

Usage: python benchmarks/compare_builds.py PYTHON_A PYTHON_B [--rounds N] [--calls N]
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
GRAMMAR = HERE / "french_chunk_grammar.json"


def time_engine(calls):
    sys.path.insert(0, str(HERE))
    from bench_support import corpus_tokens

    import morvex
    from morvex_tools import diagnostics_into

    rules = json.loads(GRAMMAR.read_text(encoding="utf-8"))
    tokens = corpus_tokens()
    times = []
    with diagnostics_into(os.devnull):
        for _ in range(calls):
            start = time.perf_counter()
            morvex.engine(tokens, rules)
            times.append(time.perf_counter() - start)
    print(min(times))


def one_process(python, calls):
    command = [python, __file__, "--child", "--calls", str(calls)]
    if hasattr(os, "sched_getaffinity"):
        # The same processor for every process: the last one this process may use.
        command = ["taskset", "-c", str(max(os.sched_getaffinity(0))), *command]
    result = subprocess.run(command, check=True, capture_output=True, text=True)
    return float(result.stdout)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("python_a", nargs="?")
    parser.add_argument("python_b", nargs="?")
    parser.add_argument("--rounds", type=int, default=16)
    parser.add_argument("--calls", type=int, default=15)
    parser.add_argument("--child", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.child:
        time_engine(args.calls)
        return
    if not (args.python_a and args.python_b):
        parser.error("two interpreters are needed")
    seconds = {"A": [], "B": []}
    for round_number in range(args.rounds):
        order = ("A", "B") if round_number % 2 == 0 else ("B", "A")
        for build in order:
            python = args.python_a if build == "A" else args.python_b
            seconds[build].append(one_process(python, args.calls))
    ratios = [b / a for a, b in zip(seconds["A"], seconds["B"], strict=True)]
    print(
        f"engine on the corpus, fastest of {args.calls} calls per process, "
        f"{args.rounds} rounds, order alternating"
    )
    for build, python in (("A", args.python_a), ("B", args.python_b)):
        print(f"{build}: {statistics.median(seconds[build]) * 1000:8.2f} ms median  ({python})")
    print(f"B / A: {statistics.median(ratios):.3f} median of the per-round ratios")


if __name__ == "__main__":
    main()
