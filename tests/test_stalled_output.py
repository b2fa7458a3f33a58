"""Diagnostic lines into a pipe whose reader is slow or gone to sleep: a daemon thread caught
writing when the interpreter exits, and Ctrl-C reaching a call that waits on the pipe.

Each case runs in a fresh interpreter whose standard output is the pipe, bounded by timeouts,
since a fault here is an abort or a hang.
"""

import subprocess
import sys
import time

import pytest

PREAMBLE = r"""
import sys, threading, time
import morvex

RULES = {"le": "DET", "chat": "N", "DET+N": "GN", "X+Y+Z": "W", "+": "G"}
TREE = morvex.Tree(["mot"] * 300_000)
OPERATIONS = {
    # About 6 MB of lines each, far more than a pipe holds.
    "engine": lambda: morvex.engine(["le", "chat", "dort"] * 60_000, RULES),
    "to_xml": TREE.to_xml,
}
call = OPERATIONS[sys.argv[1]]
"""

# The main thread returns while a daemon thread waits for the pipe's slow reader: the
# interpreter ends that thread when it next asks for the interpreter lock.
DAEMON_AT_EXIT = r"""
threading.Thread(target=lambda: [call() for _ in range(100)], daemon=True).start()
time.sleep(0.05)
"""

RUNS = 12
TIMEOUT_SECONDS = 30


def slow_reader_outcome(operation):
    child = subprocess.Popen(
        [sys.executable, "-c", PREAMBLE + DAEMON_AT_EXIT, operation],
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
    )
    # The reader falls asleep first, so that the daemon thread is still waiting on the pipe
    # when the main thread returns, then reads in small sips.
    time.sleep(0.2)
    deadline = time.monotonic() + TIMEOUT_SECONDS
    while child.stdout.read(16384) and time.monotonic() < deadline:
        time.sleep(0.001)
    try:
        _, stderr = child.communicate(timeout=max(deadline - time.monotonic(), 1))
    except subprocess.TimeoutExpired:
        child.kill()
        child.communicate()
        pytest.fail(f"no exit within {TIMEOUT_SECONDS} s")
    return child.returncode, stderr.decode(errors="replace")


@pytest.mark.parametrize("operation", ["engine", "to_xml"])
def test_a_daemon_thread_writing_at_exit_ends_quietly(operation):
    outcomes = [slow_reader_outcome(operation) for _ in range(RUNS)]
    assert outcomes == [(0, "")] * RUNS
