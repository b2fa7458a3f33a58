"""Diagnostic lines into a pipe whose reader is slow or gone to sleep: a daemon thread caught
writing when the interpreter exits, and Ctrl-C reaching a call that waits on the pipe.

Each case runs in a fresh interpreter whose standard output is the pipe, bounded by timeouts,
since a fault here is an abort or a hang.
"""

import os
import signal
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


def without_leak_checks():
    """The environment, with a leak checker at exit (the sanitizer run's) turned off: the
    interpreter abandons what a daemon thread holds when it exits, which is no leak of ours."""
    environment = dict(os.environ)
    if "ASAN_OPTIONS" in environment:
        environment["ASAN_OPTIONS"] += ":detect_leaks=0"
    return environment


def slow_reader_outcome(operation):
    child = subprocess.Popen(
        [sys.executable, "-c", PREAMBLE + DAEMON_AT_EXIT, operation],
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        env=without_leak_checks(),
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


# The call waits on a pipe that nobody reads until Ctrl-C; what it raised goes to standard error.
INTERRUPTED = r"""
import os, signal
# Ctrl-C as an interactive interpreter has it: a test run started in the background of a shell
# without job control hands its children SIGINT ignored, and then Python installs no handler.
signal.signal(signal.SIGINT, signal.default_int_handler)
if sys.argv[2] == "non-blocking":
    os.set_blocking(1, False)
print("calling", file=sys.stderr, flush=True)
try:
    call()
except BaseException as error:
    print(f"raised {type(error).__name__}", file=sys.stderr, flush=True)
else:
    print("returned", file=sys.stderr, flush=True)
"""


@pytest.mark.parametrize("mode", ["blocking", "non-blocking"])
@pytest.mark.parametrize("operation", ["engine", "to_xml"])
def test_ctrl_c_reaches_a_call_blocked_on_a_stalled_pipe(operation, mode):
    read_end, write_end = os.pipe()
    try:
        child = subprocess.Popen(
            [sys.executable, "-c", PREAMBLE + INTERRUPTED, operation, mode],
            stdout=write_end,
            stderr=subprocess.PIPE,
        )
        os.close(write_end)
        try:
            assert child.stderr.readline() == b"calling\n"
            # Long enough for the pipe to fill and the call to wait on it.
            time.sleep(1)
            child.send_signal(signal.SIGINT)
            try:
                _, stderr = child.communicate(timeout=TIMEOUT_SECONDS)
            except subprocess.TimeoutExpired:
                pytest.fail(f"the call still waited {TIMEOUT_SECONDS} s after Ctrl-C")
        finally:
            if child.poll() is None:
                child.kill()
                child.communicate()
    finally:
        os.close(read_end)
    assert (child.returncode, stderr.decode(errors="replace")) == (0, "raised KeyboardInterrupt\n")
