"""Measures the memory of engine, Tree(leaves) and Tree.to_xml per token, each in a fresh process.

Each operation runs once on the tokens of the fr-nouvelles19 corpus in a new
interpreter, which reads the tokens ready-made (one per line) so that nothing
before the call weighs on it. Around the call, the process's peak resident set
is reset (writing 5 to /proc/self/clear_refs) after a full collection and after
the allocator has given back what it could: the peak added is the highest
resident set during the call minus the one before it, and the memory kept is
the resident set once the call has returned, its result still held, minus the
one before it. Native allocations count as much as Python's (tracemalloc would
see only the latter). Prints both per token, the caller's own token list per
token for scale (the list and its distinct strs, each counted once however
often the list holds it), the memory kept as a multiple of that list, and the
targets.
"""

import argparse
import ctypes
import ctypes.util
import gc
import json
import os
import subprocess
import sys
import tempfile
from pathlib import Path

from bench_support import corpus_tokens

import morvex
from morvex_tools import diagnostics_into

GRAMMAR = Path(__file__).resolve().parent / "french_chunk_grammar.json"


def status_kib(field):
    with open("/proc/self/status", encoding="ascii") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise RuntimeError(f"no {field} in /proc/self/status")


def settle():
    """Collects garbage and has the C allocator give its free memory back to the system."""
    gc.collect()
    libc = ctypes.CDLL(ctypes.util.find_library("c"))
    if hasattr(libc, "malloc_trim"):
        libc.malloc_trim(0)


def measure(operation, tokens_path):
    """Runs `operation` once on the tokens in `tokens_path`; prints its figures as JSON."""
    with open(tokens_path, encoding="utf-8") as source:
        tokens = source.read().split("\n")[:-1]
    rules = json.loads(GRAMMAR.read_text(encoding="utf-8"))
    tree = morvex.Tree(tokens) if operation == "to_xml" else None
    calls = {
        "engine": lambda: morvex.engine(tokens, rules),
        "Tree(leaves)": lambda: morvex.Tree(tokens),
        "to_xml": lambda: tree.to_xml(),
    }
    call = calls[operation]
    with diagnostics_into(os.devnull):
        settle()
        before = status_kib("VmRSS")
        with open("/proc/self/clear_refs", "w", encoding="ascii") as clear_refs:
            clear_refs.write("5")
        result = call()
        peak = status_kib("VmHWM")
        kept = status_kib("VmRSS")
    del result
    print(json.dumps({"peak": (peak - before) * 1024, "kept": (kept - before) * 1024}))


def in_fresh_process(operation, tokens_path):
    output = subprocess.run(
        [sys.executable, __file__, "--measure", operation, str(tokens_path)],
        check=True,
        capture_output=True,
        text=True,
    ).stdout
    return json.loads(output)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--quick", action="store_true", help="two files")
    parser.add_argument("--measure", nargs=2, help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.measure:
        measure(*args.measure)
        return

    tokens = corpus_tokens(2 if args.quick else None)
    if any("\n" in token for token in tokens):
        sys.exit("a token holds a line feed: the tokens cannot be passed one per line")
    count = len(tokens)
    text_bytes = sum(len(token.encode("utf-8")) for token in tokens)
    # A str that the list holds many times (tokenize hands out one str for equal short tokens)
    # is counted once.
    distinct = {id(token): token for token in tokens}.values()
    caller_list = sys.getsizeof(tokens) + sum(sys.getsizeof(token) for token in distinct)
    with tempfile.TemporaryDirectory() as folder:
        tokens_path = Path(folder, "tokens.txt")
        tokens_path.write_text("".join(token + "\n" for token in tokens), encoding="utf-8")
        figures = {
            name: in_fresh_process(name, tokens_path)
            for name in ("engine", "Tree(leaves)", "to_xml")
        }

    print(f"{count} corpus tokens, {text_bytes / count:.2f} bytes of UTF-8 per token")
    print(
        f"the caller's token list (the list and its {len(distinct)} distinct strs): "
        f"{caller_list / count:.1f} bytes per token"
    )
    print(
        f"{'bytes per token':<16}{'peak added':>12}{'kept':>8}{'kept beyond the text':>23}"
        f"{'kept, x the list':>18}"
    )
    for name, figure in figures.items():
        peak = figure["peak"] / count
        kept = figure["kept"] / count
        print(
            f"{name:<16}{peak:>12.1f}{kept:>8.1f}{kept - text_bytes / count:>23.1f}"
            f"{figure['kept'] / caller_list:>17.2f}x"
        )
    print("peak added: the highest resident set during the call minus the one before it")
    print("kept: the resident set after the call, its result held, minus the one before it")
    engine_peak = figures["engine"]["peak"] / count
    print(
        f"target engine peak at most 40 bytes per token: "
        f"{'met' if engine_peak <= 40 else 'NOT met'} ({engine_peak:.1f})"
    )
    for name in ("engine", "Tree(leaves)"):
        beyond = (figures[name]["kept"] - text_bytes) / count
        print(
            f"target {name} tree kept at most 24 bytes per leaf beyond its text: "
            f"{'met' if beyond <= 24 else 'NOT met'} ({beyond:.1f})"
        )


if __name__ == "__main__":
    main()
