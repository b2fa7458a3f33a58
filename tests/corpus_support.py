"""Helpers of the tests of corpus runs: texts of several sizes, the documents a run
wrote, and the processes that are writing into a folder."""

import os
import random
import signal
import subprocess
import time
from pathlib import Path

import pytest
from cli_support import SCRIPT

ROOT = Path(__file__).resolve().parents[1]
GRAMMAR = ROOT / "examples" / "grammar.json"

# Long enough that its analysis, with its trace kept (130 MB), lasts a while: a
# process can be caught in the middle of it.
LARGE_TEXT_WORDS = 800_000

_WORDS = (
    "le la les un une des de du à sur dans pour avec et mais il elle ils lui "
    "chat chien vieux petite fille pêcheur filet port bateaux blancs mer baleine "
    "grise répare regarde rentrent raconte rit dort histoire maison jardin soleil"
).split()
_STOPS = [".", ".", ",", "!", "?", "…"]


def french_text(words, seed):
    """`words` words of French-looking text, the same for the same seed."""
    draw = random.Random(seed)
    pieces = []
    for number in range(words):
        pieces.append(draw.choice(_WORDS))
        if number % 9 == 8:
            pieces[-1] += draw.choice(_STOPS)
    return " ".join(pieces) + "\n"


def write_corpus(folder, sizes):
    """Files `text-N.txt` of `sizes` words each, in `folder`; their paths, in order."""
    folder.mkdir(parents=True, exist_ok=True)
    paths = []
    for number, words in enumerate(sizes):
        path = folder / f"text-{number}.txt"
        path.write_text(french_text(words, number), encoding="utf-8")
        paths.append(path)
    return paths


def documents(folder):
    """Every file in `folder` (and below), by its path relative to it, with its bytes."""
    folder = Path(folder)
    return {
        str(path.relative_to(folder)): path.read_bytes()
        for path in sorted(folder.rglob("*"))
        if path.is_file()
    }


def start_cli(*args, cwd, new_session=False, stderr=subprocess.PIPE):
    """The command running in the background."""
    return subprocess.Popen(
        [SCRIPT, *map(os.fsdecode, args)],
        cwd=cwd,
        stdin=subprocess.DEVNULL,
        stdout=subprocess.PIPE,
        stderr=stderr,
        start_new_session=new_session,
    )


def children(pid):
    """The pids of the processes that `pid` started."""
    found = []
    for task in Path(f"/proc/{pid}/task").glob("*"):
        try:
            found += map(int, (task / "children").read_text().split())
        except OSError:
            continue
    return found


def anonymous_writers(folder, pids):
    """{pid: size} of those of `pids` that write a new file, still anonymous, in
    `folder`: what a worker holds while it analyses a text."""
    prefix = f"{os.path.realpath(folder)}/#"
    writers = {}
    for pid in pids:
        try:
            entries = list(Path(f"/proc/{pid}/fd").iterdir())
        except OSError:
            continue
        for entry in entries:
            try:
                link = os.readlink(entry)
                if link.startswith(prefix) and link.endswith(" (deleted)"):
                    writers[pid] = max(entry.stat().st_size, writers.get(pid, 0))
            except OSError:
                continue
    return writers


def wait_for(probe, process, seconds=60):
    """The first result of `probe` that is not None, while `process` runs."""
    deadline = time.monotonic() + seconds
    while (found := probe()) is None:
        if process.poll() is not None:
            pytest.fail(f"the run ended first: {process.communicate()}")
        if time.monotonic() > deadline:
            process.kill()
            pytest.fail("the run never got that far")
        time.sleep(0.005)
    return found


def writer_of_large_file(folder, process, pids=None, but=(), at_least=1 << 20):
    """The pid of the process writing a file of `at_least` bytes in `folder`:
    one of `pids()`, or of the children of `process`, and none of `but`."""

    def probe():
        candidates = children(process.pid) if pids is None else pids()
        writers = anonymous_writers(folder, set(candidates) - set(but))
        large = [pid for pid, size in writers.items() if size >= at_least]
        return large[0] if large else None

    return wait_for(probe, process)


def kill(pid, signal_number=signal.SIGKILL):
    try:
        os.kill(pid, signal_number)
    except ProcessLookupError:
        pass


def finish(process, seconds=120):
    """The exit status, standard output and standard error of `process`; it may not
    hang."""
    try:
        stdout, stderr = process.communicate(timeout=seconds)
    except subprocess.TimeoutExpired:
        process.kill()
        process.communicate()
        pytest.fail("the run hangs")
    return process.returncode, stdout, stderr.decode()


def _label_lines(rules):
    return {f"{key} : {value}".encode() for key, value in rules.items() if "+" not in key}


def comparable(written, rules):
    """`written` ({name: bytes}) with each run of the engine's label-rule lines in
    a trace sorted: they come in the rule table's order, which is unspecified."""
    labels = _label_lines(rules)
    result = {}
    for name, content in written.items():
        if not name.endswith(".trace"):
            result[name] = content
            continue
        lines, group = [], []
        for line in content.split(b"\n"):
            if line in labels:
                group.append(line)
                continue
            lines += sorted(group) + [line]
            group = []
        result[name] = b"\n".join(lines + sorted(group))
    return result
