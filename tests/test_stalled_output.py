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
from cli_support import SCRIPT, snapshot
from test_cli_signals import NAMED_TEMPORARY_FILES

PREAMBLE = r"""
import sys, threading, time
import morvex
from morvex_tools import _pipeline

RULES = {"le": "DET", "chat": "N", "DET+N": "GN", "X+Y+Z": "W", "+": "G"}
TOKENS = ["le", "chat", "dort"] * 60_000
TREE = morvex.Tree(["mot"] * 300_000)
OPERATIONS = {
    # About 6 MB of lines each, far more than a pipe holds.
    "engine": lambda: morvex.engine(TOKENS, RULES),
    "to_xml": TREE.to_xml,
    "pipeline-trace": lambda: _pipeline.run(TOKENS, RULES, trace=1, xml=False),
    # A short text: its XML waits only because the pipe is full before the call.
    "pipeline-xml": lambda: _pipeline.run(["le", "chat"], RULES, xml=1),
    # Short runs, each of which takes the interpreter lock back when it ends.
    "pipeline-short-traces": lambda: _pipeline.run(["le", "chat"] * 50, RULES, trace=1, xml=False),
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


@pytest.mark.parametrize("operation", ["engine", "to_xml", "pipeline-short-traces"])
def test_a_daemon_thread_writing_at_exit_ends_quietly(operation):
    outcomes = [slow_reader_outcome(operation) for _ in range(RUNS)]
    assert outcomes == [(0, "")] * RUNS


# Registered before the import, this callback runs after the module's own: the thread that runs
# the exit still gets the interpreter lock back after each write.
CALL_AT_EXIT = r"""
import atexit, sys
atexit.register(lambda: (call(), print("called", file=sys.stderr, flush=True)))
"""


@pytest.mark.parametrize("operation", ["engine", "to_xml", "pipeline-short-traces"])
def test_the_exiting_thread_can_still_call_the_module(operation):
    child = subprocess.run(
        [sys.executable, "-c", CALL_AT_EXIT + PREAMBLE, operation],
        capture_output=True,
        timeout=TIMEOUT_SECONDS,
    )
    assert (child.returncode, child.stderr) == (0, b"called\n")
    assert child.stdout.count(b"\n") > 100


# The call waits on a pipe that nobody reads until Ctrl-C; what it raised goes to standard error.
INTERRUPTED = r"""
import os, signal
# Ctrl-C as an interactive interpreter has it: a test run started in the background of a shell
# without job control hands its children SIGINT ignored, and then Python installs no handler.
signal.signal(signal.SIGINT, signal.default_int_handler)
# The pipe is full before the call, so that its first write already waits.
os.set_blocking(1, False)
try:
    while os.write(1, b"." * 4096):
        pass
except BlockingIOError:
    pass
os.set_blocking(1, sys.argv[2] == "blocking")
print("calling", file=sys.stderr, flush=True)
try:
    call()
except BaseException as error:
    print(f"raised {type(error).__name__}", file=sys.stderr, flush=True)
else:
    print("returned", file=sys.stderr, flush=True)
"""


@pytest.mark.parametrize("mode", ["blocking", "non-blocking"])
@pytest.mark.parametrize("operation", ["engine", "to_xml", "pipeline-trace", "pipeline-xml"])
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
            # Long enough for the call to wait on the pipe.
            time.sleep(1)
            stderr = stderr_after_signal(child, signal.SIGINT, "the call")
        finally:
            ended(child)
    finally:
        os.close(read_end)
    assert (child.returncode, stderr.decode(errors="replace")) == (0, "raised KeyboardInterrupt\n")


def stderr_after_signal(child, stop, what):
    """What `child` wrote on standard error once `stop` ended it, within the timeout."""
    child.send_signal(stop)
    try:
        return child.communicate(timeout=TIMEOUT_SECONDS)[1]
    except subprocess.TimeoutExpired:
        pytest.fail(f"{what} still waited {TIMEOUT_SECONDS} s after {stop.name}")


def ended(child):
    """Kills `child` if it still runs."""
    if child.poll() is None:
        child.kill()
        child.communicate()


def full_pipe():
    """The two ends of a pipe whose buffer is full, both blocking."""
    read_end, write_end = os.pipe()
    os.set_blocking(write_end, False)
    try:
        while os.write(write_end, b"." * 4096):
            pass
    except BlockingIOError:
        pass
    os.set_blocking(write_end, True)
    return read_end, write_end


# With named temporary files the command's handler waits for the native call to return before
# it removes them; with anonymous ones the signal ends the process at once.
@pytest.mark.parametrize("named", [False, True], ids=["anonymous-files", "named-files"])
@pytest.mark.parametrize("stop", [signal.SIGINT, signal.SIGTERM], ids=lambda n: n.name)
def test_a_signal_ends_the_command_waiting_to_write_its_trace(workdir, stop, named):
    (workdir / "out.xml").write_text("old output", encoding="utf-8")
    before = snapshot(workdir)
    command = [sys.executable, "-c", NAMED_TEMPORARY_FILES] if named else [str(SCRIPT)]
    read_end, write_end = full_pipe()
    try:
        child = subprocess.Popen(
            [*command, "--rules", "rules.json", "-o", "out.xml", "--trace", "-", "texte.txt"],
            cwd=workdir,
            stdin=subprocess.DEVNULL,
            stdout=write_end,
            stderr=subprocess.PIPE,
            # The signal's default action, whatever the test run inherited (see
            # test_cli_signals).
            preexec_fn=lambda: signal.signal(stop, signal.SIG_DFL),
        )
        os.close(write_end)
        try:
            # Long enough for the command to start and wait on the pipe.
            time.sleep(1)
            stderr = stderr_after_signal(child, stop, "the command")
        finally:
            ended(child)
    finally:
        os.close(read_end)
    assert (child.returncode, stderr) == (-stop, b"")
    assert snapshot(workdir) == before
