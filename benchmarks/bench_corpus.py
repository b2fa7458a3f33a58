"""Times the morvex command over a corpus with one job against one job per core, and its floor.

The corpus beside the project (28 novellas) is copied to about 300 files, each the
size of the novella it copies. A round runs the whole job, start-up included
(interpreter, read, tokenize, engine, XML, one document per file written into a
fresh output folder), once with --jobs 1 and once with --jobs N, N being the cores
this process may use (run it under `taskset -c 0,1` for two), each in a subprocess,
in an order reversed every other round. The floor, timed in the same rounds, is one
interpreter that reads every file and writes the documents the command wrote, which
it reads from the first run's output beforehand: start-up and the files' input and
output, none of the work. Prints the median wall time of each with the range of the
rounds and its median per-round ratio to the floor, tokens per second, and the
median of the per-round speed-ups against its target (0.75 x N).

Beside it, a peer doing less work: tokenization alone with spaCy's blank French
pipeline, nlp.pipe(texts, n_process=1 and N), the texts already in memory, timed in
as many rounds, alternating likewise, when spaCy is installed (it is not a
dependency of morvex: install it in the benchmark's own environment; a round takes
about 30 times as long as the command's). --start-up also times a run of N one-line
files by each way of starting worker processes (fork, forkserver, spawn).
"""

import argparse
import itertools
import math
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

from bench_support import CORPUS, quartiles

HERE = Path(__file__).resolve().parent
GRAMMAR = HERE / "french_chunk_grammar.json"
SCRIPT = Path(sys.executable).parent / "morvex"
TARGET_PER_CORE = 0.75
SUMMARY_TOKENS = re.compile(rb"morvex: [\d,]+ files?, [\d.,]+ MB, ([\d,]+) tokens?")

# The floor: reads every input file and writes its document, the documents' bytes read
# beforehand from a folder of them; argv: the documents' folder, the output folder, the inputs.
FLOOR_PROGRAM = """
import sys
from pathlib import Path
documents, output = Path(sys.argv[1]), Path(sys.argv[2])
written = {path.name: path.read_bytes() for path in documents.iterdir()}
output.mkdir()
for name in sys.argv[3:]:
    Path(name).read_bytes()
for document, data in written.items():
    (output / document).write_bytes(data)
"""

# Runs the command with its workers started another way.
WITH_START_METHOD = (
    "import sys, morvex_tools.cli.command as command; "
    "command.START_METHOD = sys.argv[1]; sys.exit(command.main(sys.argv[2:]))"
)


def make_corpus(folder, file_count):
    """`file_count` files, copies of the corpus novellas in turn."""
    novels = sorted(CORPUS.glob("*.txt"))
    if not novels:
        raise SystemExit(f"no corpus found in {CORPUS}")
    files = []
    for number, novel in zip(range(file_count), itertools.cycle(novels)):
        copy = folder / f"{number:03d}-{novel.name}"
        shutil.copyfile(novel, copy)
        files.append(copy)
    return files


def run_command(prefix, jobs, files, output):
    """Wall time of one whole run, and the tokens its summary line counts."""
    shutil.rmtree(output, ignore_errors=True)
    command = [*prefix, "--rules", GRAMMAR, "--output-dir", output, "--jobs", str(jobs), *files]
    start = time.perf_counter()
    result = subprocess.run(command, capture_output=True, check=False)
    seconds = time.perf_counter() - start
    found = SUMMARY_TOKENS.search(result.stderr)
    if result.returncode != 0 or found is None:
        raise SystemExit(f"the run failed ({result.returncode}): {result.stderr.decode()}")
    return seconds, int(found.group(1).replace(b",", b""))


def same_documents(first, second):
    names = sorted(path.name for path in first.iterdir())
    if names != sorted(path.name for path in second.iterdir()):
        return False
    return all((first / name).read_bytes() == (second / name).read_bytes() for name in names)


def time_floor(files, documents, output):
    """Wall time of one run of the floor, writing `documents`' files into `output`."""
    shutil.rmtree(output, ignore_errors=True)
    command = [sys.executable, "-c", FLOOR_PROGRAM, documents, output, *files]
    start = time.perf_counter()
    subprocess.run(command, check=True)
    return time.perf_counter() - start


def time_command(files, cores, rounds, work):
    """Wall times of --jobs 1, --jobs `cores` and the floor in each round, in an order
    reversed every other round, and the tokens of the corpus."""
    sides = list(dict.fromkeys([1, cores, "floor"]))
    # A first run, untimed: the floor's documents, and disk caches alike for every side.
    _, tokens = run_command([SCRIPT], 1, files, work / "out-first")
    times = {side: [] for side in sides}
    for round_number in range(rounds):
        order = list(sides)
        if round_number % 2:
            order.reverse()
        for side in order:
            if side == "floor":
                seconds = time_floor(files, work / "out-first", work / "out-floor")
            else:
                seconds, tokens = run_command([SCRIPT], side, files, work / f"out-{side}")
            times[side].append(seconds)
    if not same_documents(work / "out-1", work / f"out-{cores}"):
        raise SystemExit("--jobs 1 and --jobs N wrote different documents")
    if not same_documents(work / "out-1", work / "out-floor"):
        raise SystemExit("the floor wrote other documents than the command")
    return times, tokens


def time_start_up(cores, rounds, work):
    """Median wall time of a run over `cores` one-line files, in one process and
    with workers started each way."""
    folder = work / "start-up"
    folder.mkdir()
    files = []
    for number in range(cores):
        path = folder / f"{number}.txt"
        path.write_text("Le chat dort.\n", encoding="utf-8")
        files.append(path)
    ways = {"--jobs 1": ([SCRIPT], 1)}
    for method in ("fork", "forkserver", "spawn"):
        ways[method] = ([sys.executable, "-c", WITH_START_METHOD, method], cores)
    times = {way: [] for way in ways}
    for _ in range(rounds):
        for way, (prefix, jobs) in ways.items():
            times[way].append(run_command(prefix, jobs, files, work / "out-start-up")[0])
    return {way: statistics.median(values) for way, values in times.items()}


def time_spacy(cores, files, rounds):
    """Seconds of each round's tokenization of the texts by spaCy with 1 and with `cores`
    processes, alternating, and its token count; None without spaCy."""
    try:
        import spacy
    except ImportError:
        return None
    nlp = spacy.blank("fr")
    texts = [path.read_text(encoding="utf-8") for path in files]
    nlp.max_length = max(map(len, texts)) + 1
    seconds = {1: [], cores: []}
    tokens = 0
    for round_number in range(rounds):
        order = list(seconds)
        if round_number % 2:
            order.reverse()
        for processes in order:
            # Batches small enough that every process gets some.
            batch_size = max(1, math.ceil(len(texts) / (4 * processes)))
            start = time.perf_counter()
            docs = nlp.pipe(texts, n_process=processes, batch_size=batch_size)
            tokens = sum(len(doc) for doc in docs)
            seconds[processes].append(time.perf_counter() - start)
    return seconds, tokens


def seconds_line(title, values, floor_ratios, tokens):
    """One printed line: the median seconds with the range of the rounds, the median per-round
    ratio to the floor when given, and tokens per second."""
    line = f"{title:44}{statistics.median(values):>8.2f} s ({min(values):.2f} to {max(values):.2f})"
    if floor_ratios is not None:
        line += f"{statistics.median(floor_ratios):>8.2f}x floor"
    else:
        line += " " * 14
    return line + f"{tokens / statistics.median(values):>14,.0f}"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--files", type=int, default=300, help="corpus files (default 300)")
    parser.add_argument("--rounds", type=int, default=5, help="rounds of each (default 5)")
    parser.add_argument("--start-up", action="store_true", help="also time worker start-up")
    parser.add_argument("--quick", action="store_true", help="30 files, one round")
    args = parser.parse_args()
    if args.quick:
        args.files, args.rounds = 30, 1
    if not SCRIPT.exists():
        raise SystemExit(f"the morvex command is not installed beside {sys.executable}")
    cores = len(os.sched_getaffinity(0))

    with tempfile.TemporaryDirectory(prefix="bench-corpus-") as temporary:
        work = Path(temporary)
        (work / "corpus").mkdir()
        files = make_corpus(work / "corpus", args.files)
        size = sum(path.stat().st_size for path in files)
        times, tokens = time_command(files, cores, args.rounds, work)
        start_up = time_start_up(cores, args.rounds, work) if args.start_up else None
        spacy_times = time_spacy(cores, files, args.rounds)

    speed_ups = [one / many for one, many in zip(times[1], times[cores], strict=True)]
    target = TARGET_PER_CORE * cores
    print(
        f"corpus: {len(files)} files, {size / 1e6:.1f} MB, {tokens:,} tokens; {cores} cores; "
        f"{args.rounds} rounds, the order reversed every other round"
    )
    print(f"{'':44}{'median':>10} {'(range)':<14}{'':14}{'tokens/s':>14}")
    for side in (1, cores, "floor"):
        title = "floor: read the files, write the documents"
        if side != "floor":
            title = f"morvex --output-dir, --jobs {side}"
        ratios = [a / b for a, b in zip(times[side], times["floor"], strict=True)]
        print(seconds_line(title, times[side], ratios, tokens))
    low, middle, high = quartiles(speed_ups)
    verdict = "met" if middle >= target else "NOT met"
    print(
        f"speed-up, median of the rounds' own: {middle:.2f} on {cores} cores "
        f"(middle half {low:.2f} to {high:.2f}; target {target:.2f}: {verdict})"
    )
    if spacy_times is None:
        print("spaCy: not installed here (pip install spacy in the benchmark's environment)")
    else:
        spacy_seconds, spacy_tokens = spacy_times
        for processes in (1, cores):
            title = f"spaCy blank('fr') nlp.pipe, n_process={processes}"
            print(seconds_line(title, spacy_seconds[processes], None, spacy_tokens))
        spacy_speed_ups = [
            a / b for a, b in zip(spacy_seconds[1], spacy_seconds[cores], strict=True)
        ]
        print(
            f"spaCy: {spacy_tokens:,} tokens, tokenization alone; speed-up "
            f"{statistics.median(spacy_speed_ups):.2f} on {cores} processes"
        )
    if start_up is not None:
        print(f"start-up: {cores} one-line files, whole run")
        for way, value in start_up.items():
            print(f"  {way:40}{value * 1000:>8.0f} ms")


if __name__ == "__main__":
    main()
