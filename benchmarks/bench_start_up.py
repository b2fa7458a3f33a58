"""Times the morvex command's own start-up against the interpreter's.

Each round runs, in an order reversed every other round: `python -c pass` (the
interpreter alone, the baseline), `morvex --version` and a run over one one-line
file (`morvex --rules R -o OUT TEXT`), both through the console script that pip
installs, and the same two through `python -m morvex_tools`. Prints the median
wall time of each with the range of the middle half of the rounds, and its median
per-round difference from the baseline against the target (30 ms). `--imports`
also prints the modules that a run imports, by their own import time, from one
`python -X importtime` run of each.
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

from bench_support import quartiles

HERE = Path(__file__).resolve().parent
GRAMMAR = HERE / "french_chunk_grammar.json"
SCRIPT = Path(sys.executable).parent / "morvex"
TARGET_MS = 30.0


def sides(work):
    text = work / "one.txt"
    text.write_text("Le petit chat dort sur le canapé.\n", encoding="utf-8")
    run = ["--rules", GRAMMAR, "-o", work / "out.xml", text]
    module = [sys.executable, "-m", "morvex_tools"]
    return {
        "python -c pass": [sys.executable, "-c", "pass"],
        "morvex --version": [SCRIPT, "--version"],
        "morvex, one file": [SCRIPT, *run],
        "python -m morvex_tools --version": [*module, "--version"],
        "python -m morvex_tools, one file": [*module, *run],
    }


def wall_time(command):
    start = time.perf_counter()
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start


def import_lines(command, count):
    """The `count` modules that `command` takes longest to import by themselves."""
    environment = dict(os.environ, PYTHONPROFILEIMPORTTIME="1")
    result = subprocess.run(command, env=environment, capture_output=True, text=True, check=True)
    rows = []
    for line in result.stderr.splitlines():
        parts = line.split("|")
        if len(parts) == 3 and parts[0].startswith("import time:") and parts[0][12:].strip():
            own = parts[0][12:].strip()
            if own.isdigit():
                rows.append((int(own), int(parts[1]), parts[2].rstrip()))
    rows.sort(reverse=True)
    return rows[:count]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=40, help="rounds (default 40)")
    parser.add_argument("--imports", action="store_true", help="also list the slowest imports")
    parser.add_argument("--quick", action="store_true", help="5 rounds")
    args = parser.parse_args()
    if args.quick:
        args.rounds = 5
    if not SCRIPT.exists():
        raise SystemExit(f"the morvex command is not installed beside {sys.executable}")
    with tempfile.TemporaryDirectory(prefix="bench-start-up-") as temporary:
        commands = sides(Path(temporary))
        for command in commands.values():
            wall_time(command)
        times = {side: [] for side in commands}
        for round_number in range(args.rounds):
            order = list(commands)
            if round_number % 2:
                order.reverse()
            for side in order:
                times[side].append(wall_time(commands[side]))
        imports = {}
        if args.imports:
            for side in ("morvex --version", "morvex, one file"):
                imports[side] = import_lines(commands[side], 15)

    baseline = times["python -c pass"]
    print(f"{args.rounds} rounds, the order reversed every other round; milliseconds")
    print(f"{'':36}{'median':>8}  {'(middle half)':<18}{'over python -c pass':>20}")
    for side, values in times.items():
        low, middle, high = quartiles([value * 1000 for value in values])
        line = f"{side:36}{middle:>8.1f}  ({low:.1f} to {high:.1f})".ljust(62)
        if side != "python -c pass":
            over = statistics.median(
                (value - base) * 1000 for value, base in zip(values, baseline, strict=True)
            )
            verdict = "met" if over <= TARGET_MS else "NOT met"
            line += f"{over:>8.1f}  (target {TARGET_MS:.0f}: {verdict})"
        print(line)
    for side, rows in imports.items():
        print(f"slowest imports of {side}, by their own time (microseconds: own, with theirs):")
        for own, cumulative, name in rows:
            print(f"  {own:>8} {cumulative:>8}  {name}")


if __name__ == "__main__":
    main()
