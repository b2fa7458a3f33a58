"""Times morvex.engine against a straightforward pure-Python twin.

Both run the same French chunk grammar over the same real token stream, with
file descriptor 1 pointed at /dev/null, and their outputs are checked equal
first. Prints each median time, the ratio, the lines and bytes one call prints,
and the peak memory one call adds, measured as the growth of the peak resident
set (VmHWM) across the call in a fresh subprocess (tracemalloc cannot see native
allocations, and ru_maxrss carries the parent's peak over into the child).
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import morvex

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
import engine_reference  # noqa: E402

GRAMMAR = HERE / "french_chunk_grammar.json"
CORPUS = HERE.parent.parent / "shared" / "corpus" / "fr-nouvelles19" / "nd0004.txt"


def load_inputs(token_count):
    rules = json.loads(GRAMMAR.read_text(encoding="utf-8"))
    tokens = morvex.tokenize(CORPUS.read_text(encoding="utf-8"))
    if token_count:
        tokens = tokens[:token_count]
    return tokens, rules


def run_python(tokens, rules):
    return engine_reference.engine(tokens, rules, 1, batch=False)


def run_python_batched(tokens, rules):
    return engine_reference.engine(tokens, rules, 1, batch=True)


# What is timed: one call of each engine, and nothing else.
IMPLEMENTATIONS = {
    "native": morvex.engine,
    "python": run_python,
    "python-batched": run_python_batched,
}
ROWS = (
    ("native", "morvex.engine"),
    ("python", "pure Python, one os.write per line"),
    ("python-batched", "pure Python, writes batched by 64 KiB"),
)


def shape(tree):
    return [[(node.data, list(node.children)) for node in level] for level in tree.data]


class StdoutTo:
    """Points file descriptor 1 somewhere else for the duration of a block."""

    def __init__(self, fd):
        self.fd = fd

    def __enter__(self):
        sys.stdout.flush()
        self.saved = os.dup(1)
        os.dup2(self.fd, 1)

    def __exit__(self, *exc):
        os.dup2(self.saved, 1)
        os.close(self.saved)


def printed_by(run, tokens, rules):
    """What one call printed and what it returned."""
    with tempfile.TemporaryFile() as capture:
        with StdoutTo(capture.fileno()):
            result = run(tokens, rules)
        capture.seek(0)
        return capture.read(), result


def comparable(output, label_count):
    """Label-rule lines come in hash order: compare them as a sorted block."""
    lines = output.split(b"\n")
    return sorted(lines[:label_count]), lines[label_count:]


def median_seconds(run, tokens, rules, repeats):
    times = []
    with open(os.devnull, "wb") as devnull, StdoutTo(devnull.fileno()):
        for _ in range(repeats):
            start = time.perf_counter()
            run(tokens, rules)
            times.append(time.perf_counter() - start)
    return statistics.median(times)


def peak_resident_kib():
    """The process's peak resident set (VmHWM). Unlike ru_maxrss, it starts
    afresh at exec instead of carrying over the parent's peak."""
    with open("/proc/self/status", encoding="ascii") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    raise RuntimeError("no VmHWM in /proc/self/status")


def peak_memory_added(name, tokens_file):
    """Runs one call in a fresh interpreter; returns the VmHWM growth in KiB."""
    result = subprocess.run(
        [sys.executable, __file__, "--measure-memory", name, "--tokens-file", tokens_file],
        check=True,
        capture_output=True,
        text=True,
    )
    return int(result.stdout.strip())


def measure_memory(name, tokens_file):
    # The tokens come ready-made, so that nothing before the call (such as
    # tokenizing a whole novella) raises the peak the call is measured against.
    with open(tokens_file, encoding="utf-8") as source:
        tokens = json.load(source)
    rules = json.loads(GRAMMAR.read_text(encoding="utf-8"))
    run = IMPLEMENTATIONS[name]
    before = peak_resident_kib()
    with open(os.devnull, "wb") as devnull, StdoutTo(devnull.fileno()):
        result = run(tokens, rules)
    after = peak_resident_kib()
    del result
    print(after - before)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--quick", action="store_true", help="a small input, few repeats")
    parser.add_argument("--measure-memory", choices=IMPLEMENTATIONS, help=argparse.SUPPRESS)
    parser.add_argument("--tokens-file", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.measure_memory:
        measure_memory(args.measure_memory, args.tokens_file)
        return
    repeats = 3 if args.quick else 7

    tokens, rules = load_inputs(5000 if args.quick else 0)
    label_count = sum(1 for key in rules if "+" not in key)
    native_output, native_tree = printed_by(morvex.engine, tokens, rules)
    native_levels = shape(native_tree)
    for name in ("python", "python-batched"):
        output, levels = printed_by(IMPLEMENTATIONS[name], tokens, rules)
        if levels != native_levels:
            sys.exit(f"{name} built a different tree")
        if comparable(output, label_count) != comparable(native_output, label_count):
            sys.exit(f"{name} printed different lines")

    seconds = {}
    kib = {}
    with tempfile.NamedTemporaryFile("w", suffix=".json", encoding="utf-8") as tokens_file:
        json.dump(tokens, tokens_file, ensure_ascii=False)
        tokens_file.flush()
        for name, _ in ROWS:
            seconds[name] = median_seconds(IMPLEMENTATIONS[name], tokens, rules, repeats)
            kib[name] = peak_memory_added(name, tokens_file.name)

    print(
        f"engine: {len(tokens)} tokens of {CORPUS.name}, {len(rules)} rules "
        f"({label_count} label, {len(rules) - label_count} pattern), "
        f"{len(native_levels)} levels, median of {repeats} runs, fd 1 on /dev/null"
    )
    line_count = native_output.count(b"\n")
    print(f"printed per call: {line_count} lines, {len(native_output)} bytes")
    print(f"{'':40}{'median':>12}{'ratio':>9}{'peak memory added':>20}")
    for name, title in ROWS:
        ratio = seconds[name] / seconds["native"]
        print(
            f"{title:40}{seconds[name] * 1000:>9.2f} ms{ratio:>8.1f}x{kib[name] / 1024:>16.1f} MiB"
        )
    print("ratio: median time over morvex.engine's median time")
    print(
        "peak memory added: growth of the peak resident set (VmHWM) over one call,"
        " in a fresh subprocess"
    )


if __name__ == "__main__":
    main()
