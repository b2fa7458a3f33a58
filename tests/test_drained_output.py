"""Diagnostic lines into a pipe that a thread of the same process drains: the usual way to capture
C-level output (wurlitzer, or a pipe and a reader thread). The module gives up the interpreter
lock while a write waits, so the reader runs; a full non-blocking pipe is waited for, never left
with half a line; threads printing at once neither deadlock nor cut each other's lines.

Each case runs in a fresh interpreter bounded by a timeout, since a fault here is a hang. The
child compares what it captured with what the same calls print into a file, and reports.
"""

import json
import re
import subprocess
import sys

import pytest

CHILD = r"""
import collections, fcntl, io, json, os, sys, tempfile, threading, time
import morvex
from morvex_tools import diagnostics_into

case = json.loads(sys.argv[1])
RULES = {"le": "DET", "chat": "N", "DET+N": "GN", "X+Y+Z": "W", "+": "G"}
TREE = morvex.Tree(["mot"] * 300_000)
OPERATIONS = {
    # About 6 MB of lines each, far more than a pipe holds.
    "engine": lambda: morvex.engine(["le", "chat", "dort"] * 60_000, RULES),
    "to_xml": TREE.to_xml,
}


def printed_into_a_file(call):
    with tempfile.TemporaryFile() as file:
        with diagnostics_into(file):
            call()
        file.seek(0)
        return file.read()


def captured_by_a_reader_thread(call, non_blocking=False):
    reader_end, writer_end = os.pipe()
    if non_blocking:
        # A small pipe, filled before the reader starts: writes come back with EAGAIN.
        if hasattr(fcntl, "F_SETPIPE_SZ"):  # Linux: a pipe's size can be chosen
            fcntl.fcntl(writer_end, fcntl.F_SETPIPE_SZ, 4096)
        flags = fcntl.fcntl(writer_end, fcntl.F_GETFL)
        fcntl.fcntl(writer_end, fcntl.F_SETFL, flags | os.O_NONBLOCK)
    chunks = []

    def drain():
        if non_blocking:
            time.sleep(0.3)
        while chunk := os.read(reader_end, 65536):
            chunks.append(chunk)

    reader = threading.Thread(target=drain)
    reader.start()
    try:
        with diagnostics_into(writer_end):
            call()
    finally:
        # The pipe's last write end: the reader sees its end.
        os.close(writer_end)
        reader.join()
        os.close(reader_end)
    return b"".join(chunks)


def captured_by_wurlitzer(call):
    import wurlitzer

    captured = io.BytesIO()
    with wurlitzer.pipes(stdout=captured, stderr=None, encoding=None):
        call()
    return captured.getvalue()


RECIPES = {
    "wurlitzer": captured_by_wurlitzer,
    "pipe and reader thread": captured_by_a_reader_thread,
    "non-blocking pipe": lambda call: captured_by_a_reader_thread(call, non_blocking=True),
}


def outcome(call):
    try:
        call()
    except BaseException as error:
        return f"{type(error).__name__}: {error}"
    return "returned"


def several_threads_at_once(call_count):
    # Every thread calls its operation `call_count` times; a last one fails queries, whose
    # reports go to standard error meanwhile.
    names = ["engine", "to_xml", "engine", "to_xml"]
    results = collections.Counter()

    def run(name):
        for _ in range(call_count):
            results[outcome(OPERATIONS[name])] += 1

    def fail_queries():
        for _ in range(20):
            results[outcome(lambda: TREE.get_children(5, 0)).split(":")[0]] += 1

    threads = [threading.Thread(target=run, args=(name,)) for name in names]
    threads.append(threading.Thread(target=fail_queries))
    captured = captured_by_a_reader_thread(lambda: [(t.start(), t.join()) for t in threads])
    expected = collections.Counter()
    for name in names:
        for line in printed_into_a_file(OPERATIONS[name]).splitlines(keepends=True):
            expected[line] += call_count
    got = collections.Counter(captured.splitlines(keepends=True))
    return {
        "outcomes": dict(results),
        "lines lost": sum((expected - got).values()),
        "lines not printed by any call": sum((got - expected).values()),
    }


if case["kind"] == "threads":
    report = several_threads_at_once(case["calls"])
else:
    call = OPERATIONS[case["operation"]]
    expected = printed_into_a_file(call)
    result = {}
    captured = RECIPES[case["recipe"]](lambda: result.update(outcome=outcome(call)))
    report = {
        "outcome": result["outcome"],
        "captured all, whole": captured == expected,
        "ends with a line feed": captured.endswith(b"\n"),
    }
print(json.dumps(report))
"""

# Enough for each case many times over; the landed code without the mend never returned.
TIMEOUT_SECONDS = 60


def run_child(case):
    try:
        child = subprocess.run(
            [sys.executable, "-c", CHILD, json.dumps(case)],
            capture_output=True,
            timeout=TIMEOUT_SECONDS,
            check=False,
        )
    except subprocess.TimeoutExpired:
        child = None
    if child is None:
        pytest.fail(f"no answer within {TIMEOUT_SECONDS} s: the call hung on the drained pipe")
    assert child.returncode == 0, child.stderr.decode(errors="replace")
    return json.loads(child.stdout), child.stderr.decode()


@pytest.mark.parametrize("operation", ["engine", "to_xml"])
@pytest.mark.parametrize("recipe", ["wurlitzer", "pipe and reader thread", "non-blocking pipe"])
def test_a_drained_pipe_gets_every_line_whole(recipe, operation):
    report, _ = run_child({"kind": "one call", "recipe": recipe, "operation": operation})
    assert report == {
        "outcome": "returned",
        "captured all, whole": True,
        "ends with a line feed": True,
    }


def test_threads_printing_at_once_into_one_drained_pipe():
    report, stderr = run_child({"kind": "threads", "calls": 3})
    assert report == {
        "outcomes": {"returned": 12, "FatalException": 20},
        "lines lost": 0,
        "lines not printed by any call": 0,
    }
    # Each fatal report is whole, and the hint comes once, right after the first.
    reports = re.findall(
        r"^morvex: thread '[^']*' failed at \S+: index out of bounds: the len is 1 but the "
        r"index is 5\n",
        stderr,
        re.MULTILINE,
    )
    assert len(reports) == 20, stderr
    assert stderr.count("MORVEX_BACKTRACE") == 1
    assert re.search(r"index is 5\nnote: set MORVEX_BACKTRACE=1", stderr), stderr
