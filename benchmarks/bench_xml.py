"""Times Tree(leaves).to_xml against ElementTree and lxml writing the same elements.

The tree holds the tokens of the fr-nouvelles19 corpus as leaves. The native
side runs Tree.to_xml with file descriptor 1 pointed at /dev/null, so its
per-node lines cost their writes but print nothing. The peers build the same
elements (a root "test" holding one "chunk" per leaf with the leaf as its
text), indent them with tabs and serialise them to a str: ElementTree
(ET.indent, ET.tostring) and lxml (etree.indent, etree.tostring), the latter
when it is installed (pip install lxml in the benchmark's environment). The
floor is what no export can avoid: decoding the native XML's UTF-8 into a str
plus copying its bytes once. All sides alternate round by round; prints the
median time of each with the middle half of the rounds, and the median of the
per-round ratios against to_xml, with the targets.
"""

import argparse
import os
import xml.etree.ElementTree as ET

from bench_support import (
    GC_POLICY,
    alternate,
    corpus_tokens,
    milliseconds_line,
    ratio_line,
    round_ratios,
)

import morvex
from morvex_tools import diagnostics_into

try:
    from lxml import etree as lxml_etree
except ImportError:
    lxml_etree = None


def element_tree_xml(module, tokens):
    root = module.Element("test")
    for token in tokens:
        module.SubElement(root, "chunk").text = token
    module.indent(root, space="\t")
    return module.tostring(root, encoding="unicode")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--quick", action="store_true", help="two files, few rounds")
    args = parser.parse_args()
    rounds = 5 if args.quick else 15

    tokens = corpus_tokens(2 if args.quick else None)
    tree = morvex.Tree(tokens)
    with diagnostics_into(os.devnull):
        native_text = tree.to_xml()
    native_bytes = native_text.encode("utf-8")

    sides = {
        "to_xml": lambda _: tree.to_xml(),
        "floor": lambda _: (native_bytes.decode("utf-8"), bytearray(native_bytes)),
        "ElementTree": lambda _: element_tree_xml(ET, tokens),
    }
    if lxml_etree is not None:
        sides["lxml"] = lambda _: element_tree_xml(lxml_etree, tokens)
    with diagnostics_into(os.devnull):
        times = alternate(sides, rounds)

    print(
        f"leaves: {len(tokens)}, native text: {len(native_text)} chars, "
        f"{len(native_bytes)} bytes of UTF-8; {rounds} rounds"
    )
    print(GC_POLICY)
    titles = {
        "to_xml": "Tree.to_xml",
        "floor": "floor: decode the XML + copy its bytes",
        "ElementTree": "ElementTree (build + indent + tostring)",
        "lxml": "lxml (build + indent + tostring)",
    }
    for name in sides:
        print(milliseconds_line(titles[name], times[name], width=42))
    targets = {
        "ElementTree": (lambda ratio: ratio >= 25, "at least 25x"),
        "lxml": (lambda ratio: ratio >= 20, "at least 20x"),
    }
    for name, target in targets.items():
        if name in times:
            print(ratio_line(f"{name} / to_xml", round_ratios(times, name, "to_xml"), target))
    if lxml_etree is None:
        print("lxml / to_xml: not measured (lxml is not installed)")
    floor_target = (lambda ratio: ratio <= 2, "at most 2x")
    print(ratio_line("to_xml / floor", round_ratios(times, "to_xml", "floor"), floor_target))


if __name__ == "__main__":
    main()
