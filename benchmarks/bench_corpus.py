"""Times the morvex command over a corpus with one job against one job per core.

The corpus beside the project (28 novellas) is copied to about 300 files, each the
size of the novella it copies. A round runs the whole job, start-up included
(interpreter, read, tokenize, engine, XML, one document per file written into a
fresh output folder), once with --jobs 1 and once with --jobs N, N being the cores
this process may use (run it under `taskset -c 0,1` for two), each in a subprocess,
the two alternating. Prints the median wall time of each, the speed-up against its
target (0.75 x N) and tokens per second.

Beside it, a peer doing less work: tokenization alone with spaCy's blank French
pipeline, nlp.pipe(texts, n_process=1 and N), the texts already in memory, one run
each (spaCy takes 30 times as long), when spaCy is installed (it is not a
dependency of morvex: install it in the benchmark's own environment). --start-up
also times a run of N one-line files by each way of starting worker processes
(fork, forkserver, spawn).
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

from bench_support import CORPUS

HERE = Path(__file__).resolve().parent
GRAMMAR = HERE / "french_chunk_grammar.json"
SCRIPT = Path(sys.executable).parent / "morvex"
TARGET_PER_CORE = 0.75
SUMMARY_TOKENS = re.compile(rb"morvex: [\d,]+ files?, [\d.,]+ MB, ([\d,]+) tokens?")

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


def time_command(files, cores, rounds, work):
    """Median wall times of --jobs 1 and --jobs `cores`, alternating round by round."""
    times = {1: [], cores: []}
    tokens = 0
    for _ in range(rounds):
        for jobs in times:
            seconds, tokens = run_command([SCRIPT], jobs, files, work / f"out-{jobs}")
            times[jobs].append(seconds)
    if not same_documents(work / "out-1", work / f"out-{cores}"):
        raise SystemExit("--jobs 1 and --jobs N wrote different documents")
    return {jobs: statistics.median(values) for jobs, values in times.items()}, tokens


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


def time_spacy(cores, files):
    """Seconds of one tokenization of the texts by spaCy with 1 and with `cores`
    processes (it is 30 times slower than the whole job of morvex: one run
    each), and its token count; None without spaCy."""
    try:
        import spacy
    except ImportError:
        return None
    nlp = spacy.blank("fr")
    texts = [path.read_text(encoding="utf-8") for path in files]
    nlp.max_length = max(map(len, texts)) + 1
    seconds = {}
    tokens = 0
    for processes in (1, cores):
        # Batches small enough that every process gets some.
        batch_size = max(1, math.ceil(len(texts) / (4 * processes)))
        start = time.perf_counter()
        docs = nlp.pipe(texts, n_process=processes, batch_size=batch_size)
        tokens = sum(len(doc) for doc in docs)
        seconds[processes] = time.perf_counter() - start
    return seconds, tokens


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--files", type=int, default=300, help="corpus files (default 300)")
    parser.add_argument("--rounds", type=int, default=3, help="rounds of each (default 3)")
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
        seconds, tokens = time_command(files, cores, args.rounds, work)
        start_up = time_start_up(cores, args.rounds, work) if args.start_up else None
        spacy_times = time_spacy(cores, files)

    speed_up = seconds[1] / seconds[cores]
    target = TARGET_PER_CORE * cores
    print(
        f"corpus: {len(files)} files, {size / 1e6:.1f} MB, {tokens:,} tokens; {cores} cores; "
        f"median of {args.rounds} rounds"
    )
    print(f"{'':44}{'median':>10}{'tokens/s':>14}")
    for jobs in (1, cores):
        title = f"morvex --output-dir, --jobs {jobs}"
        print(f"{title:44}{seconds[jobs]:>8.2f} s{tokens / seconds[jobs]:>14,.0f}")
    verdict = "met" if speed_up >= target else "NOT met"
    print(f"speed-up: {speed_up:.2f} on {cores} cores (target {target:.2f}: {verdict})")
    if spacy_times is None:
        print("spaCy: not installed here (pip install spacy in the benchmark's environment)")
    else:
        spacy_seconds, spacy_tokens = spacy_times
        for processes in (1, cores):
            title = f"spaCy blank('fr') nlp.pipe, n_process={processes} (1 run)"
            rate = spacy_tokens / spacy_seconds[processes]
            print(f"{title:44}{spacy_seconds[processes]:>8.2f} s{rate:>14,.0f}")
        print(
            f"spaCy: {spacy_tokens:,} tokens, tokenization alone; speed-up "
            f"{spacy_seconds[1] / spacy_seconds[cores]:.2f} on {cores} processes"
        )
    if start_up is not None:
        print(f"start-up: {cores} one-line files, whole run")
        for way, value in start_up.items():
            print(f"  {way:40}{value * 1000:>8.0f} ms")


if __name__ == "__main__":
    main()
