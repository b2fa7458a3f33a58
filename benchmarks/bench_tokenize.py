"""Times morvex.tokenize against its floor and str.split on the fr-nouvelles19 corpus.

Each round tokenizes every text of the corpus, splits every text at white space and runs the floor
over every text (its UTF-8 encoded once, then the same strs that tokenize makes, its cache of
recent short tokens included, each made the cheapest way: from Latin-1 prepared beforehand where
the token has no character beyond it, else from UTF-8; one list), all alternating in one process so
that they see the same machine load. Every call reads strs it has never seen: each text is decoded
anew from its UTF-8 before the clock starts, so that nothing either side may keep inside a str
(such as a UTF-8 copy) flatters a later round. Each side is timed twice over: "result freed", each
text's list dropped as soon as it is made, inside the clock, and "result kept", the lists of all
the texts kept until the clock stops, as a caller that uses the tokens keeps them. Prints the
median time of a round for each with its median per-round ratio to the floor of the same kind, the
ratios to split, the number of pieces each makes, and whether tokenize left its argument's size
unchanged.
"""

import argparse
import sys

from bench_support import (
    GC_POLICY,
    alternate,
    corpus_texts,
    floor_module,
    milliseconds_line,
    packed_tokens,
    ratio_line,
    round_ratios,
)

import morvex

KINDS = ("freed", "kept")


def over_texts(operation, kept):
    """One round's run of `operation` over every text, its results dropped at once or kept."""
    if kept:
        return lambda texts: [operation(text) for text in texts]

    def run(texts):
        for text in texts:
            operation(text)

    return run


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--quick", action="store_true", help="three texts, few rounds")
    parser.add_argument("--rounds", type=int, default=None)
    args = parser.parse_args()
    floor = floor_module()
    encoded = [text.encode("utf-8") for text in corpus_texts(3 if args.quick else None)]
    rounds = args.rounds or (5 if args.quick else 31)
    # The floor's inputs: the tokens' UTF-8 and sizes, made before any clock starts.
    packed = [packed_tokens(morvex.tokenize(data.decode("utf-8"))) for data in encoded]

    def fresh_texts():
        """Every text decoded anew, each with the floor's inputs for it."""
        pairs = zip(encoded, packed, strict=True)
        return [(data.decode("utf-8"), *floor_input) for data, floor_input in pairs]

    operations = {
        "tokenize": lambda item: morvex.tokenize(item[0]),
        "split": lambda item: item[0].split(),
        "floor": lambda item: floor.tokenize(*item),
    }
    sides = {
        f"{name} {kind}": over_texts(operation, kind == "kept")
        for kind in KINDS
        for name, operation in operations.items()
    }
    alternate(sides, 1, fresh_texts)  # warm up
    times = alternate(sides, rounds, fresh_texts)

    items = fresh_texts()
    texts = [text for text, _, _ in items]
    sizes_before = [sys.getsizeof(text) for text in texts]
    tokens = sum(len(morvex.tokenize(text)) for text in texts)
    unchanged = [sys.getsizeof(text) for text in texts] == sizes_before
    if [floor.tokenize(*item) for item in items] != [morvex.tokenize(text) for text in texts]:
        sys.exit("the floor made other tokens than tokenize")
    pieces = sum(len(text.split()) for text in texts)
    size = sum(len(data) for data in encoded)
    print(f"corpus: {len(texts)} texts, {size / 1e6:.2f} MB of UTF-8, {rounds} rounds, fresh strs")
    print(GC_POLICY)
    print("result freed: each list dropped inside the clock; kept: every list held to the end")
    titles = {
        "tokenize": f"tokenize(text) ({tokens} tokens)",
        "split": f"text.split() ({pieces} pieces)",
        "floor": "floor: encode + the same strs + one list",
    }
    for kind in KINDS:
        for name, title in titles.items():
            side = f"{name} {kind}"
            ratios = round_ratios(times, side, f"floor {kind}")
            print(milliseconds_line(f"{title}, {kind}", times[side], 52, ratios))
    target = (lambda ratio: ratio <= 1.25, "at most 1.25x")
    for kind in KINDS:
        ratios = round_ratios(times, f"tokenize {kind}", f"floor {kind}")
        print(ratio_line(f"tokenize / floor, result {kind}", ratios, target))
    for kind in KINDS:
        ratios = round_ratios(times, f"tokenize {kind}", f"split {kind}")
        print(ratio_line(f"tokenize / split, result {kind} (information)", ratios))
    print(f"sys.getsizeof of every text after tokenize: {'unchanged' if unchanged else 'GREW'}")


if __name__ == "__main__":
    main()
