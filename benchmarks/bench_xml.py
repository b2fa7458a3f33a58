"""Times Tree.to_xml against xml.etree.ElementTree building and writing the same XML.

The tree holds the tokens of the fr-nouvelles19 corpus as leaves. The native
side runs Tree.to_xml with file descriptor 1 pointed at /dev/null, so its
per-node lines cost their writes but print nothing. The Python side builds
the same elements (a root "test" holding one "chunk" per leaf with the leaf as
its text) with ElementTree, indents them with tabs (ET.indent) and serialises
them (ET.tostring). Prints the median time of each and the ratio Python /
native (the target is at least 10).
"""

import argparse
import os
import xml.etree.ElementTree as ET

from bench_support import corpus_tokens, median_seconds

import morvex
from morvex_cli import diagnostics_into


def etree_xml(tokens):
    root = ET.Element("test")
    for token in tokens:
        ET.SubElement(root, "chunk").text = token
    ET.indent(root, space="\t")
    return ET.tostring(root, encoding="unicode")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--quick", action="store_true", help="two files, few repeats")
    args = parser.parse_args()
    repeats = 3 if args.quick else 7

    tokens = corpus_tokens(2 if args.quick else None)
    tree = morvex.Tree(tokens)
    with diagnostics_into(os.devnull):
        native_text = tree.to_xml()
        native = median_seconds(tree.to_xml, repeats)
    python_text = etree_xml(tokens)
    python = median_seconds(lambda: etree_xml(tokens), repeats)

    print(
        f"leaves: {len(tokens)}, native text: {len(native_text)} chars, "
        f"ElementTree text: {len(python_text)} chars"
    )
    print(f"Tree.to_xml          median {native * 1e3:9.2f} ms")
    print(f"ElementTree          median {python * 1e3:9.2f} ms")
    print(f"ratio ElementTree / to_xml: {python / native:.1f}x")


if __name__ == "__main__":
    main()
