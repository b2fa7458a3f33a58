"""Times Tree(leaves).to_xml against its floor, and ElementTree and lxml writing the same elements.

The tree holds the tokens of the fr-nouvelles19 corpus as leaves. The native side runs
Tree.to_xml, which prints one line per node on file descriptor 1: everything is timed twice
over, with file descriptor 1 pointed at /dev/null, where writing costs nothing, and at a regular
file, emptied before each call, where the system copies every byte written. The floor (the
extension in floor/) is what no export can avoid: decoding the native XML's UTF-8 into a str
plus copying its bytes once, after copying and writing as many bytes of lines as to_xml prints,
64 KiB at a time. The peers build the same elements (a root "test" holding one "chunk" per leaf
with the leaf as its text), indent them with tabs and serialise them to a str: ElementTree
(ET.indent, ET.tostring) and lxml (etree.indent, etree.tostring), the latter when it is
installed (pip install lxml in the benchmark's environment); they print nothing. All sides
alternate round by round; prints the median time of each with the middle half of the rounds and
its median per-round ratio to the floor, and the ratios with the targets (the peers' are
information).
"""

import argparse
import os
import tempfile
import xml.etree.ElementTree as ET
from pathlib import Path

from bench_support import (
    GC_POLICY,
    alternate,
    corpus_tokens,
    floor_module,
    floor_table,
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


def empty_output():
    """Empties the regular file at file descriptor 1 before a call writes to it."""
    os.ftruncate(1, 0)
    os.lseek(1, 0, os.SEEK_SET)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--quick", action="store_true", help="two files, few rounds")
    parser.add_argument("--rounds", type=int, default=None)
    args = parser.parse_args()
    rounds = args.rounds or (5 if args.quick else 15)
    floor = floor_module()

    tokens = corpus_tokens(2 if args.quick else None)
    tree = morvex.Tree(tokens)
    with tempfile.TemporaryFile() as capture:
        with diagnostics_into(capture):
            native_text = tree.to_xml()
        capture.seek(0)
        lines = capture.read()
    native_bytes = native_text.encode("utf-8")
    sample = lines[: 64 * 1024]

    sides = {
        "to_xml": lambda _: tree.to_xml(),
        "floor": lambda _: floor.export(native_bytes, len(lines), sample, 1),
        "ElementTree": lambda _: element_tree_xml(ET, tokens),
    }
    if lxml_etree is not None:
        sides["lxml"] = lambda _: element_tree_xml(lxml_etree, tokens)
    times = {}
    with diagnostics_into(os.devnull):
        times["/dev/null"] = alternate(sides, rounds)
    with tempfile.TemporaryDirectory() as folder:
        with open(Path(folder, "lines.txt"), "wb") as regular, diagnostics_into(regular):
            times["a regular file"] = alternate(sides, rounds, empty_output)

    print(
        f"leaves: {len(tokens)}, native text: {len(native_text)} chars, "
        f"{len(native_bytes)} bytes of UTF-8; lines printed: {len(lines)} bytes; {rounds} rounds"
    )
    print(GC_POLICY)
    titles = {
        "to_xml": "Tree.to_xml",
        "floor": "floor: lines copied + decode + copy",
        "ElementTree": "ElementTree (build + indent + tostring)",
        "lxml": "lxml (build + indent + tostring)",
    }
    for destination, destination_times in times.items():
        print(f"fd 1 on {destination}:")
        for line in floor_table(destination_times, titles, "floor"):
            print(f"  {line}")
        target = (lambda ratio: ratio <= 1.3, "at most 1.3x")
        ratios = round_ratios(destination_times, "to_xml", "floor")
        print(f"  {ratio_line('to_xml / floor', ratios, target)}")
        for name in ("ElementTree", "lxml"):
            if name in destination_times:
                ratios = round_ratios(destination_times, name, "to_xml")
                print(f"  {ratio_line(f'{name} / to_xml (information)', ratios)}")
    if lxml_etree is None:
        print("lxml / to_xml: not measured (lxml is not installed)")


if __name__ == "__main__":
    main()
