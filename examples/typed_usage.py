"""Typed use of morvex: passes `mypy --strict` with the stubs the wheel ships."""

from __future__ import annotations

import morvex


def chunk_texts(tree: morvex.Tree) -> list[str]:
    """The text below every node of the first level the engine built."""
    top: list[morvex.Node] = tree.data[1]
    return [tree.concat(node.level, node.index, " ") for node in top]


def leaves_of(tree: morvex.Tree, lvl: int, i: int) -> list[str]:
    return [leaf.data for leaf in tree.decapsulate(lvl=lvl, i=i)]


def main() -> None:
    rules: dict[str, str] = {"le": "DET", "chat": "N", "DET+N": "GN", "X+Y+Z": "W"}
    tokens: list[str] = morvex.tokenize("le chat dort")
    tree: morvex.Tree = morvex.engine(tokens, rules)
    children: list[int] = tree.data[1][0].children
    subtree: morvex.Tree = tree.subtree(1, 0)
    xml: str = subtree.to_xml()
    node = morvex.Node(txt="GN", lvl=1, i=0)
    print(chunk_texts(tree), leaves_of(tree, 1, 0), children, node.data, len(xml))


if __name__ == "__main__":
    main()
