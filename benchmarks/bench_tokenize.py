"""Times morvex.tokenize against str.split on the fr-nouvelles19 corpus.

Each round tokenizes every text of the corpus and splits every text at white
space, the two alternating in one process so that both see the same machine
load. Prints the median time of a round for each, their ratio tokenize / split
(at most 1.0 is the goal) and the number of pieces each makes.
"""

import argparse
import gc
import statistics
import time

from bench_support import corpus_texts

import morvex


def time_round(operation, texts):
    start = time.perf_counter()
    for text in texts:
        operation(text)
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--quick", action="store_true", help="three texts, few rounds")
    parser.add_argument("--rounds", type=int, default=None)
    args = parser.parse_args()
    texts = corpus_texts(3 if args.quick else None)
    rounds = args.rounds or (5 if args.quick else 31)

    operations = {"tokenize": morvex.tokenize, "split": str.split}
    times = {name: [] for name in operations}
    for operation in operations.values():  # warm up
        time_round(operation, texts)
    gc_was_enabled = gc.isenabled()
    gc.disable()  # neither side should pay for collections the other triggered
    try:
        for round_number in range(rounds):
            order = list(operations.items())
            if round_number % 2:
                order.reverse()
            for name, operation in order:
                times[name].append(time_round(operation, texts))
    finally:
        if gc_was_enabled:
            gc.enable()

    size = sum(len(text.encode("utf-8")) for text in texts)
    tokens = sum(len(morvex.tokenize(text)) for text in texts)
    pieces = sum(len(text.split()) for text in texts)
    median = {name: statistics.median(values) for name, values in times.items()}
    print(f"corpus: {len(texts)} texts, {size / 1e6:.2f} MB of UTF-8, {rounds} rounds")
    print(f"tokenize(text): {median['tokenize'] * 1e3:8.2f} ms  ({tokens} tokens)")
    print(f"text.split():   {median['split'] * 1e3:8.2f} ms  ({pieces} pieces)")
    print(f"ratio tokenize / split: {median['tokenize'] / median['split']:.3f}")


if __name__ == "__main__":
    main()
