"""Times morvex.engine against its straightforward pure-Python twin, the tests' model.

Both run the same French chunk grammar over the same real token stream, with
file descriptor 1 pointed at /dev/null, and their outputs are checked equal
first. Prints each median time, the ratio, the lines and bytes one call prints,
and the peak memory one call adds, measured as the growth of the peak resident
set (VmHWM) across the call in a fresh subprocess (tracemalloc cannot see native
allocations, and ru_maxrss carries the parent's peak over into the child).
"""

import argparse
import functools
import json
import os
import subprocess
import sys
import tempfile
from pathlib import Path

from bench_support import corpus_tokens, median_seconds
from model import engine_model  # the tests' folder is on the path through bench_support

import morvex
from morvex_cli import diagnostics_into

GRAMMAR = Path(__file__).resolve().parent / "french_chunk_grammar.json"
BATCH_BYTES = 64 * 1024


class LineWriter:
    """Writes lines to a file descriptor through os.write, one by one or in batches of about
    64 KiB like the native writer, so that a comparison can also leave the number of system
    calls aside."""

    def __init__(self, fd, batch):
        self.fd = fd
        self.batch = batch
        self.pending = []
        self.size = 0

    def line(self, text):
        data = (text + "\n").encode()
        self.pending.append(data)
        self.size += len(data)
        if not self.batch or self.size >= BATCH_BYTES:
            self.flush()

    def flush(self):
        data = b"".join(self.pending)
        self.pending = []
        self.size = 0
        while data:
            data = data[os.write(self.fd, data) :]


def run_twin(tokens, rules, batch):
    """The twin, printing its lines on file descriptor 1 as the module does."""
    out = LineWriter(1, batch)
    levels = engine_model.run(tokens, rules, out.line)
    out.flush()
    return levels


def load_inputs(quick):
    """The grammar, and the tokens of the whole corpus (of a part of one text when quick)."""
    rules = json.loads(GRAMMAR.read_text(encoding="utf-8"))
    tokens = corpus_tokens(1)[:5000] if quick else corpus_tokens()
    return tokens, rules


def run_python(tokens, rules):
    return run_twin(tokens, rules, batch=False)


def run_python_batched(tokens, rules):
    return run_twin(tokens, rules, batch=True)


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


def printed_by(run, tokens, rules):
    """What one call printed and what it returned."""
    with tempfile.TemporaryFile() as capture:
        with diagnostics_into(capture):
            result = run(tokens, rules)
        capture.seek(0)
        return capture.read(), result


def comparable(output, label_count):
    """Label-rule lines come in hash order: compare them as a sorted block."""
    lines = output.split(b"\n")
    return sorted(lines[:label_count]), lines[label_count:]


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
    with diagnostics_into(os.devnull):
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

    tokens, rules = load_inputs(args.quick)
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
            with diagnostics_into(os.devnull):
                call = functools.partial(IMPLEMENTATIONS[name], tokens, rules)
                seconds[name] = median_seconds(call, repeats)
            kib[name] = peak_memory_added(name, tokens_file.name)

    print(
        f"engine: {len(tokens)} corpus tokens, {len(rules)} rules "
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
