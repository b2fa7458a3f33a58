"""Times Tree(leaves), Tree.data and reads of every node's data and children against their floors.

The leaves are the tokens of the fr-nouvelles19 corpus. Each native operation runs side by side
with its floor (the extension in floor/) and its pure-Python twin:
- Tree(leaves): the floor joins the leaves into one str, encodes it to UTF-8 and copies the
  bytes once, what any conversion of the list reads and stores; the twin builds the nested lists
  of (children, data, index, level) tuples of a tree of leaves.
- Tree.data: the floor makes the same (children, data, index, level) tuples in C, one new list
  per level and one new tuple with a new str and a new children list per node; the twin makes
  them in Python from stored tuples.
- Node reads: reading `data` and `children` of every node of the tree's levels, one new str and
  one new list on each read as they must be, in the same Python loop over the module's Nodes and
  over the floor's own Nodes, whose getters only make that str from stored UTF-8 and that list
  of ints; the twin reads the two fields of stored tuples.
All sides alternate round by round, with garbage collection off during every timed call. Prints
the median time of each with the middle half of the rounds and its median per-round ratio to the
floor, and the ratios with the targets (the twin's are information).
"""

import argparse

from bench_support import (
    GC_POLICY,
    alternate,
    corpus_tokens,
    floor_module,
    floor_table,
    packed_level,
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


def read_nodes(nodes):
    """Reads `data` and `children` of every node of `nodes`."""
    for node in nodes:
        _ = node.data
        _ = node.children


def read_tuples(nodes):
    """The twin's reads: the same two fields of stored tuples."""
    for children, data, _, _ in nodes:
        _ = list(children)
        _ = data


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--quick", action="store_true", help="two files, few rounds")
    parser.add_argument("--rounds", type=int, default=None)
    args = parser.parse_args()
    rounds = args.rounds or (5 if args.quick else 21)
    floor = floor_module()

    tokens = corpus_tokens(2 if args.quick else None)
    tree = morvex.Tree(tokens)
    stored = python_leaves(tokens)
    levels = [[(node.data, node.children) for node in level] for level in tree.data]
    floor_levels = [packed_level(level) for level in levels]
    native_nodes = [node for level in tree.data for node in level]
    floor_nodes = [node for level in floor_levels for node in floor.nodes(level)]
    # Every side must build the same shape before its times mean anything.
    native_shape = [[(n.children, n.data, n.index, n.level) for n in lvl] for lvl in tree.data]
    if not native_shape == python_data(stored) == floor.tree_data(floor_levels):
        raise SystemExit("the sides built different trees")
    if [(n.data, n.children) for n in floor_nodes] != [(n.data, n.children) for n in native_nodes]:
        raise SystemExit("the floor's nodes differ from the tree's")

    print(f"{len(tokens)} tokens, {rounds} rounds")
    print(GC_POLICY)
    comparisons = [
        (
            "Tree(leaves)",
            lambda _: morvex.Tree(tokens),
            lambda _: floor.convert_list(tokens),
            lambda _: python_leaves(tokens),
            None,
        ),
        (
            "Tree.data",
            lambda _: tree.data,
            lambda _: floor.tree_data(floor_levels),
            lambda _: python_data(stored),
            None,
        ),
        (
            "Node.data and .children of every node",
            lambda _: read_nodes(native_nodes),
            lambda _: read_nodes(floor_nodes),
            lambda _: read_tuples(stored[0]),
            (lambda ratio: ratio <= 1.3, "at most 1.3x"),
        ),
    ]
    for name, native, floor_side, python, target in comparisons:
        times = alternate({"native": native, "floor": floor_side, "python": python}, rounds)
        print(f"{name}:")
        titles = {"native": "native", "floor": "floor", "python": "pure Python"}
        for line in floor_table(times, titles, "floor", width=20):
            print(f"  {line}")
        print(f"  {ratio_line('native / floor', round_ratios(times, 'native', 'floor'), target)}")
        ratios = round_ratios(times, "python", "native")
        print(f"  {ratio_line('Python / native (information)', ratios)}")


if __name__ == "__main__":
    main()
