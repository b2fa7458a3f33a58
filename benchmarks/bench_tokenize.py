"""Times morvex.tokenize against str.split on the fr-nouvelles19 corpus.

Each round tokenizes every text of the corpus and splits every text at white
space, the two alternating in one process so that both see the same machine
load. Every call reads strs it has never seen: each text is decoded anew from
its UTF-8 before the clock starts, so that nothing either side may keep inside
a str (such as a UTF-8 copy) flatters a later round. Prints the median time of
a round for each, the median of the per-round ratios tokenize / split (at most
1.0 is the target), the number of pieces each makes, and whether tokenize left
its argument's size unchanged.
"""

import argparse
import sys

from bench_support import (
    GC_POLICY,
    alternate,
    corpus_texts,
    milliseconds_line,
    ratio_line,
    round_ratios,
)

import morvex


def over_texts(operation):
    def run(texts):
        for text in texts:
            operation(text)

    return run


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--quick", action="store_true", help="three texts, few rounds")
    parser.add_argument("--rounds", type=int, default=None)
    args = parser.parse_args()
    encoded = [text.encode("utf-8") for text in corpus_texts(3 if args.quick else None)]
    rounds = args.rounds or (5 if args.quick else 31)

    def fresh_texts():
        return [data.decode("utf-8") for data in encoded]

    sides = {"tokenize": over_texts(morvex.tokenize), "split": over_texts(str.split)}
    alternate(sides, 1, fresh_texts)  # warm up
    times = alternate(sides, rounds, fresh_texts)

    texts = fresh_texts()
    sizes_before = [sys.getsizeof(text) for text in texts]
    tokens = sum(len(morvex.tokenize(text)) for text in texts)
    unchanged = [sys.getsizeof(text) for text in texts] == sizes_before
    pieces = sum(len(text.split()) for text in texts)
    size = sum(len(data) for data in encoded)
    print(f"corpus: {len(texts)} texts, {size / 1e6:.2f} MB of UTF-8, {rounds} rounds, fresh strs")
    print(GC_POLICY)
    print(milliseconds_line(f"tokenize(text) ({tokens} tokens)", times["tokenize"]))
    print(milliseconds_line(f"text.split() ({pieces} pieces)", times["split"]))
    target = (lambda ratio: ratio <= 1.0, "at most 1.0x")
    print(ratio_line("tokenize / split", round_ratios(times, "tokenize", "split"), target))
    print(f"sys.getsizeof of every text after tokenize: {'unchanged' if unchanged else 'GREW'}")


if __name__ == "__main__":
    main()
