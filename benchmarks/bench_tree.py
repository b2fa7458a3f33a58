"""Times Tree(leaves) and Tree.data against building the same shape in pure Python.

The leaves are the tokens of the fr-nouvelles19 corpus. Each native operation
runs side by side with its pure-Python twin, which builds the equivalent nested
lists of (children, data, index, level) tuples: one new list per level and one
new tuple with a new children list per node. Native and Python alternate round
by round, with garbage collection off during every timed call (the targets are
stated so). Prints the median time of each, with the middle half of the rounds,
and the median of the per-round ratios Python / native (above 1 means the native
side is faster).
"""

import argparse

from bench_support import (
    GC_POLICY,
    alternate,
    corpus_tokens,
    milliseconds_line,
    ratio_line,
    round_ratios,
)

import morvex


def python_leaves(tokens):
    return [[([], token, k, 0) for k, token in enumerate(tokens)]]


def python_data(levels):
    return [
        [(list(children), data, index, level) for children, data, index, level in nodes]
        for nodes in levels
    ]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--quick", action="store_true", help="two files, few rounds")
    args = parser.parse_args()
    rounds = 5 if args.quick else 21

    tokens = corpus_tokens(2 if args.quick else None)
    tree = morvex.Tree(tokens)
    stored = python_leaves(tokens)
    # Both sides must build the same shape before their times mean anything.
    native_shape = [[(n.children, n.data, n.index, n.level) for n in lvl] for lvl in tree.data]
    assert native_shape == python_data(stored)

    print(f"{len(tokens)} tokens, {rounds} rounds")
    print(GC_POLICY)
    comparisons = [
        ("Tree(leaves)", lambda _: morvex.Tree(tokens), lambda _: python_leaves(tokens), None),
        (
            "Tree.data",
            lambda _: tree.data,
            lambda _: python_data(stored),
            (lambda ratio: ratio >= 3.0, "at least 3x"),
        ),
    ]
    for name, native, python, target in comparisons:
        times = alternate({"native": native, "python": python}, rounds)
        print(milliseconds_line(f"{name}, native", times["native"]))
        print(milliseconds_line(f"{name}, pure Python", times["python"]))
        print(
            ratio_line(f"{name}: Python / native", round_ratios(times, "python", "native"), target)
        )


if __name__ == "__main__":
    main()
