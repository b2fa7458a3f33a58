"""Times morvex.engine against its floor, its C++ core alone and its pure-Python twin.

All run the same French chunk grammar over the same real token stream, and the
twin's outputs are checked equal to the module's first. Everything is timed
twice over: with file descriptor 1 pointed at /dev/null, where writing costs
nothing, and at a regular file, emptied before each call, where the system
copies every byte written. The floor (the extension in floor/) does what no
engine can avoid: it joins the tokens into one str and encodes it to UTF-8,
then copies as many bytes as the engine prints (its first 64 KiB over and over)
into a 64 KiB buffer and writes it out whenever it is full. The core alone is
the program engine_core_bench, built with the core-level benchmarks (see the
README), running in its own process on the same tokens and rules and writing
to /dev/null only. The sides alternate round by round; prints the median time
of each with the middle half of the rounds and its median per-round ratio to
the floor, the lines and bytes one call prints, and the ratios with the
targets (the twin's are information). Peak memory is bench_memory.py's.
"""

import argparse
import json
import os
import subprocess
import sys
import tempfile
from pathlib import Path

from bench_support import (
    GC_POLICY,
    SelfTimed,
    alternate,
    corpus_tokens,
    floor_module,
    floor_table,
    ratio_line,
    round_ratios,
)
from model import engine_model  # the tests' folder is on the path through bench_support

import morvex
from morvex_tools import diagnostics_into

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
    ("core", "the C++ core alone"),
    ("python", "pure Python, one os.write per line"),
    ("python-batched", "pure Python, writes batched by 64 KiB"),
)
CORE_PROGRAM = (
    Path(__file__).resolve().parents[1] / "build" / "bench" / "benchmarks" / "engine_core_bench"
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


class CoreProcess:
    """The core-level benchmark program, run once per request on the same tokens and rules."""

    def __init__(self, program, tokens, rules, folder):
        texts = [*tokens, *rules.keys(), *rules.values()]
        if any("\n" in text for text in texts):
            sys.exit("the core benchmark needs texts without line breaks")
        tokens_path = Path(folder, "tokens.txt")
        rules_path = Path(folder, "rules.txt")
        tokens_path.write_text("".join(f"{token}\n" for token in tokens), encoding="utf-8")
        rules_path.write_text(
            "".join(f"{key}\n{value}\n" for key, value in rules.items()), encoding="utf-8"
        )
        self.process = subprocess.Popen(
            [program, tokens_path, rules_path], stdin=subprocess.PIPE, stdout=subprocess.PIPE
        )

    def seconds(self, _):
        self.process.stdin.write(b"run\n")
        self.process.stdin.flush()
        line = self.process.stdout.readline()
        if not line:
            sys.exit(f"the core benchmark stopped with status {self.process.wait()}")
        return float(line)

    def close(self):
        self.process.stdin.close()
        self.process.wait()


def empty_output():
    """Empties the regular file at file descriptor 1 before a call writes to it."""
    os.ftruncate(1, 0)
    os.lseek(1, 0, os.SEEK_SET)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--quick", action="store_true", help="a small input, few rounds")
    parser.add_argument("--rounds", type=int, default=None)
    parser.add_argument(
        "--core",
        type=Path,
        default=CORE_PROGRAM,
        help="the core-level benchmark program (default: %(default)s)",
    )
    parser.add_argument("--no-twin", action="store_true", help="leave the pure-Python twin out")
    args = parser.parse_args()
    rounds = args.rounds or (3 if args.quick else 9)
    floor = floor_module()

    tokens, rules = load_inputs(args.quick)
    label_count = sum(1 for key in rules if "+" not in key)
    native_output, native_tree = printed_by(morvex.engine, tokens, rules)
    native_levels = shape(native_tree)
    implementations = dict(IMPLEMENTATIONS)
    if args.no_twin:
        del implementations["python"], implementations["python-batched"]
    for name in implementations.keys() - {"native"}:
        output, levels = printed_by(implementations[name], tokens, rules)
        if levels != native_levels:
            sys.exit(f"{name} built a different tree")
        if comparable(output, label_count) != comparable(native_output, label_count):
            sys.exit(f"{name} printed different lines")

    sides = {name: (lambda _, run=run: run(tokens, rules)) for name, run in implementations.items()}
    sample = native_output[: 64 * 1024]
    sides["floor"] = lambda _: floor.engine(tokens, len(native_output), sample, 1)
    titles = {name: title for name, title in ROWS if name in sides or name == "core"}
    titles["floor"] = "floor: join + encode + copy + write"
    times = {}
    with tempfile.TemporaryDirectory() as folder:
        core = None
        if args.core.exists():
            core = CoreProcess(args.core, tokens, rules, folder)
        try:
            with diagnostics_into(os.devnull):
                core_sides = dict(sides, core=SelfTimed(core.seconds)) if core else sides
                times["/dev/null"] = alternate(core_sides, rounds)
        finally:
            if core is not None:
                core.close()
        with open(Path(folder, "lines.txt"), "wb") as regular:
            with diagnostics_into(regular):
                times["a regular file"] = alternate(sides, rounds, empty_output)

    print(
        f"engine: {len(tokens)} corpus tokens, {len(rules)} rules "
        f"({label_count} label, {len(rules) - label_count} pattern), "
        f"{len(native_levels)} levels, {rounds} rounds"
    )
    print(GC_POLICY)
    line_count = native_output.count(b"\n")
    print(f"printed per call: {line_count} lines, {len(native_output)} bytes")
    for destination, destination_times in times.items():
        print(f"fd 1 on {destination}:")
        for line in floor_table(destination_times, titles, "floor"):
            print(f"  {line}")
        target = (lambda ratio: ratio <= 1.15, "at most 1.15x")
        ratios = round_ratios(destination_times, "native", "floor")
        print(f"  {ratio_line('morvex.engine / floor', ratios, target)}")
        if "core" in destination_times:
            ratios = round_ratios(destination_times, "native", "core")
            print(f"  {ratio_line('morvex.engine / core alone (information)', ratios)}")
        for name in ("python", "python-batched"):
            if name in destination_times:
                ratios = round_ratios(destination_times, name, "native")
                print(f"  {ratio_line(f'{name} / morvex.engine (information)', ratios)}")
    if "core" not in times["/dev/null"]:
        print(
            f"core alone: not measured ({args.core} not found: build it with "
            "-DMORVEX_BUILD_BENCHMARKS=ON, see the README's Benchmarks)"
        )


if __name__ == "__main__":
    main()
