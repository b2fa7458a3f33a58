"""The local worker pool at its edges: workers stopped while they start, more workers
asked for than there are files, and workers that cannot be started."""

import json
import os
import subprocess
import sys

import pytest
from cli_support import run_cli
from corpus_support import GRAMMAR, write_corpus

# The lines of the two bad files of `mixed_corpus`; nothing else may be printed.
FAULTS = {
    "morvex: error: corpus/latin1.txt: not valid UTF-8 at byte offset 3 (invalid "
    "continuation byte)",
    "morvex: error: corpus/controls.txt: character U+0001 at byte offset 1 cannot be "
    "written in XML",
}


@pytest.fixture
def mixed_corpus(tmp_path):
    """Two long texts, an empty one and two that cannot be analysed."""
    folder = tmp_path / "corpus"
    paths = write_corpus(folder, [40_000, 60_000])
    for name, content in [("latin1", b"caf\xe9\n"), ("empty", b""), ("controls", b"a\x01b\n")]:
        (folder / f"{name}.txt").write_bytes(content)
        paths.append(folder / f"{name}.txt")
    return [path.relative_to(tmp_path) for path in paths]


def test_workers_stopped_as_they_start_print_nothing(tmp_path, mixed_corpus):
    """The first bad file stops the run while the other workers are still being
    forked: each fault is one line, and a worker stopped by the parent says nothing."""
    for attempt in range(30):
        result = run_cli(
            "--rules", GRAMMAR, "-j", "0", "--output-dir", f"out{attempt}", *mixed_corpus,
            cwd=tmp_path,
        )  # fmt: skip
        lines = result.stderr.decode().splitlines()
        assert result.returncode == 2, lines
        assert lines and len(set(lines)) == len(lines) and set(lines) <= FAULTS, lines


def test_with_keep_going_each_fault_is_one_line(tmp_path, mixed_corpus):
    for attempt in range(10):
        result = run_cli(
            "--rules", GRAMMAR, "-j", "0", "--keep-going", "--output-dir", f"out{attempt}",
            *mixed_corpus, cwd=tmp_path,
        )  # fmt: skip
        *faults, summary = result.stderr.decode().splitlines()
        assert (result.returncode, set(faults), len(faults)) == (2, FAULTS, 2)
        assert summary.startswith("morvex: 3 files, ") and summary.endswith(", 2 failures")


def test_no_more_workers_than_files_and_it_is_said(tmp_path):
    corpus = write_corpus(tmp_path / "corpus", [30, 40, 50])
    result = run_cli(
        "--rules", GRAMMAR, "-j", "100000", "--output-dir", "out", *corpus, cwd=tmp_path
    )  # fmt: skip
    lines = result.stderr.decode().splitlines()
    assert result.returncode == 0
    assert lines[0] == "morvex: 3 workers for 3 files, not the 100,000 asked for"
    assert sorted(os.listdir(tmp_path / "out")) == ["text-0.xml", "text-1.xml", "text-2.xml"]


# A system that refuses a third process to this one: the run goes on with two.
REFUSED_FORKS = """
import errno, json, os, sys
from multiprocessing import popen_fork
from morvex_tools.corpus.plan import Request
from morvex_tools.corpus.run import run
from morvex_tools.files.standard_streams import StartUp

forks = 0
real_fork = os.fork

def fork():
    global forks
    forks += 1
    if forks > int(sys.argv[1]):
        raise BlockingIOError(errno.EAGAIN, os.strerror(errno.EAGAIN))
    return real_fork()

popen_fork.os = type(sys)("os")
popen_fork.os.__dict__.update(os.__dict__, fork=fork)
notes = []
files = json.loads(sys.argv[2])
request = Request(
    rules=sys.argv[3], files=files, output=None, output_dir="out", jobs=100000, progress=False,
    start_method="fork", notify=notes.append,
)
try:
    summary = run(request, StartUp.of_program())
except Exception as error:
    print(json.dumps({"error": f"{type(error).__name__}: {error}"}))
else:
    print(json.dumps({"files": summary.files, "notes": notes}))
"""


@pytest.mark.parametrize(
    ("allowed", "expected"),
    [
        (
            2,
            {
                "files": 6,
                "notes": [
                    "6 workers for 6 files, not the 100,000 asked for",
                    "cannot start more than 2 workers (Resource temporarily unavailable); "
                    "going on with them"
                ],
            },
        ),
        (0, {"error": "InternalFailure: cannot start a worker process: Resource temporarily "
             "unavailable"}),
    ],
)  # fmt: skip
def test_a_worker_that_cannot_start_shrinks_the_pool(tmp_path, allowed, expected):
    corpus = write_corpus(tmp_path / "corpus", [2000, 30, 40, 50, 60, 70])
    files = json.dumps([os.fspath(path) for path in corpus])
    child = [sys.executable, "-c", REFUSED_FORKS, str(allowed), files, os.fspath(GRAMMAR)]
    result = subprocess.run(child, cwd=tmp_path, capture_output=True, timeout=60, text=True)
    assert (json.loads(result.stdout), result.stderr) == (expected, "")
    written = sorted(os.listdir(tmp_path / "out")) if allowed else []
    assert written == ([f"text-{number}.xml" for number in range(6)] if allowed else [])
