"""Times Tree(leaves) and Tree.data against building the same shape in pure Python.

The leaves are the tokens of the fr-nouvelles19 corpus. Each native operation
runs side by side with its pure-Python twin, which builds the equivalent nested
lists of (children, data, index, level) tuples: one new list per level and one
new tuple with a new children list per node. Prints the median time of each and
the ratio native / Python (below 1 means the native side is faster).
"""

import argparse

from bench_support import corpus_tokens, median_seconds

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
    parser.add_argument("--quick", action="store_true", help="two files, few repeats")
    args = parser.parse_args()
    repeats = 3 if args.quick else 9

    tokens = corpus_tokens(2 if args.quick else None)
    tree = morvex.Tree(tokens)
    stored = python_leaves(tokens)
    # Both sides must build the same shape before their times mean anything.
    native_shape = [[(n.children, n.data, n.index, n.level) for n in lvl] for lvl in tree.data]
    assert native_shape == python_data(stored)

    print(f"{len(tokens)} tokens, median of {repeats} runs")
    print(f"{'operation':<14}{'native s':>12}{'python s':>12}{'ratio':>8}")
    for name, native, python in [
        ("Tree(leaves)", lambda: morvex.Tree(tokens), lambda: python_leaves(tokens)),
        ("Tree.data", lambda: tree.data, lambda: python_data(stored)),
    ]:
        native_time = median_seconds(native, repeats)
        python_time = median_seconds(python, repeats)
        ratio = native_time / python_time
        print(f"{name:<14}{native_time:>12.4f}{python_time:>12.4f}{ratio:>8.2f}")


if __name__ == "__main__":
    main()
