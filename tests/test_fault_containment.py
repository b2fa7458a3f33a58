"""Faults around a call are contained: the call raises the right exception, prints nothing twice
or cut apart, and the next call in the same process works.

Each case runs in a fresh interpreter, since it changes file descriptor 1 or the address-space
limit. The child reports through a file opened before descriptor 1 changes (so that it can never
take descriptor 1 itself); what it prints on descriptor 1 is compared with a run without fault.
"""

import json
import subprocess
import sys
from pathlib import Path

import pytest

CHILD = r"""
import json, os, resource, sys
report = open(sys.argv[1], "w", encoding="utf-8")
case = json.loads(sys.argv[2])
sys.path.insert(0, sys.argv[3])
import morvex
from morvex_tools import diagnostics_into
from support.fatal_exception import fatal_exception_type

TOKENS = ["x", "x", "y", "x", "x"]
RULES = {"x": "A", "A+A": "P", "A+B+C": "Q", "+": "E"}
MARKER = "--- after the fault"


FatalException = fatal_exception_type()

with diagnostics_into(os.devnull):
    TREE = morvex.engine(TOKENS, RULES)
OPERATIONS = {
    "engine": lambda: [[n.data for n in level] for level in morvex.engine(TOKENS, RULES).data],
    "to_xml": lambda: TREE.to_xml(),
}


def outcome(call):
    try:
        call()
    except BaseException as error:
        return [type(error).__name__, str(error)]
    return None


def break_stdout(fault):
    if fault == "full":
        full = os.open("/dev/full", os.O_WRONLY)
        os.dup2(full, 1)
        os.close(full)
    elif fault == "closed":
        os.close(1)
    elif fault == "broken pipe":
        reader, writer = os.pipe()
        os.close(reader)
        os.dup2(writer, 1)
        os.close(writer)


class FailingSequence:
    def __len__(self):
        return 2

    def __getitem__(self, position):
        raise FatalException("stopped by the sequence")


def limit_address_space(headroom):
    with open("/proc/self/status") as status:
        size_kib = next(int(line.split()[1]) for line in status if line.startswith("VmSize:"))
    limit = size_kib * 1024 + headroom
    resource.setrlimit(resource.RLIMIT_AS, (limit, resource.getrlimit(resource.RLIMIT_AS)[1]))


def calls_beyond_a_limit():
    # Every item refers to one string of 1 MiB: the Python list is small, its native copy is
    # 4 GiB. The text's UTF-8 takes 400 MB; the tree's level, 3 million items of 8 bytes.
    tokens = ["x" * (1 << 20)] * 4096
    text = "\u00e9" * (200 << 20)
    wide = morvex.Tree(["w"] * 3_000_000)
    calls = {
        "Tree": lambda: morvex.Tree(tokens),
        "engine": lambda: morvex.engine(tokens, {}),
        "Node": lambda: morvex.Node(text, 0, 0),
        "Tree.data": lambda: wide.data,
    }
    limit_address_space(16 << 20)
    return calls


result = {"failures": []}
kind = case["kind"]
if kind == "stdout":
    sys.stdout.flush()
    saved = os.dup(1)
    break_stdout(case["fault"])
    for _ in range(2):
        result["failures"].append(outcome(OPERATIONS[case["operation"]]))
    os.dup2(saved, 1)
    os.close(saved)
elif kind == "memory":
    calls = calls_beyond_a_limit()
    for _ in range(3):
        result["failures"].append({name: outcome(call) for name, call in calls.items()})
elif kind == "sequence":
    for call in (lambda: morvex.engine(FailingSequence(), RULES),
                 lambda: morvex.Tree(FailingSequence())):
        result["failures"].append(outcome(call))
print(MARKER, flush=True)
result["next call"] = OPERATIONS[case.get("operation", "engine")]()
json.dump(result, report)
report.close()
"""

TESTS_DIR = Path(__file__).resolve().parent
MARKER = "--- after the fault\n"
STDOUT_MESSAGES = {
    "full": "failed printing to stdout: No space left on device",
    "closed": "failed printing to stdout: Bad file descriptor",
    "broken pipe": "failed printing to stdout: Broken pipe",
}


def run_child(tmp_path, case):
    report = tmp_path / "report.json"
    child = subprocess.run(
        [sys.executable, "-c", CHILD, str(report), json.dumps(case), str(TESTS_DIR)],
        capture_output=True,
        check=False,
        timeout=120,
    )
    assert child.returncode == 0, child.stderr.decode(errors="replace")
    return json.loads(report.read_text(encoding="utf-8")), child


@pytest.fixture(scope="module")
def lines_of_one_call(tmp_path_factory):
    """What each operation prints on descriptor 1 when nothing goes wrong."""
    lines = {}
    for operation in ("engine", "to_xml"):
        _, child = run_child(
            tmp_path_factory.mktemp(operation), {"kind": "none", "operation": operation}
        )
        before, marker, after = child.stdout.decode().partition(MARKER)
        assert (before, marker) == ("", MARKER)
        lines[operation] = after
    assert lines["engine"].startswith("x : A\nlower : 0 ; upper : 2 ; len : 5\nA+A\n")
    assert lines["to_xml"].startswith("lvl : 2 ; i : 0\nlvl : 1 ; i : 0\nlvl : 0 ; i : 0\n")
    return lines


@pytest.mark.parametrize("operation", ["engine", "to_xml"])
@pytest.mark.parametrize("fault", sorted(STDOUT_MESSAGES))
def test_a_failed_write_raises_and_the_next_call_prints_once(
    tmp_path, lines_of_one_call, fatal_exception_type, operation, fault
):
    result, child = run_child(tmp_path, {"kind": "stdout", "fault": fault, "operation": operation})
    message = STDOUT_MESSAGES[fault]
    # Each call fails on its own: the writer is not left broken for later calls.
    assert result["failures"] == [[fatal_exception_type.__name__, message]] * 2
    # Nothing of the failed calls reached descriptor 1 later; the next call prints its lines
    # once, whole.
    assert child.stdout.decode() == MARKER + lines_of_one_call[operation]
    assert child.stderr.decode().count(message) == 2


@pytest.mark.exhausts_memory
def test_memory_exhaustion_raises_memory_error_and_releases_everything(tmp_path):
    result, child = run_child(tmp_path, {"kind": "memory"})
    # The size is told where it is known: the storage of the tokens' bytes, which doubles as the
    # items come (the first request beyond the 16 MiB of headroom is 16 MiB and its 32 bytes of
    # padding), a list's items; the interpreter's own encoder does not tell it.
    messages = {
        "Tree": ["MemoryError", "memory allocation of 16777248 bytes failed"],
        "engine": ["MemoryError", "memory allocation of 16777248 bytes failed"],
        "Node": ["MemoryError", "memory allocation failed"],
        "Tree.data": ["MemoryError", "memory allocation of 24000000 bytes failed"],
    }
    # Three rounds: a call that kept what it had allocated would starve the next ones.
    assert result["failures"] == [messages] * 3
    assert result["next call"] == [["x", "x", "y", "x", "x"], ["A+A", "A+A"], ["+"]]
    assert child.stdout.decode().startswith(MARKER + "x : A\n")


def test_fatal_exception_from_a_sequence_is_resumed(tmp_path, fatal_exception_type):
    result, child = run_child(tmp_path, {"kind": "sequence"})
    failure = [fatal_exception_type.__name__, "stopped by the sequence"]
    assert result["failures"] == [failure, failure]
    assert result["next call"] == [["x", "x", "y", "x", "x"], ["A+A", "A+A"], ["+"]]
    # The failed calls printed nothing: the label rules come only from the next call.
    assert child.stdout.decode().startswith(MARKER + "x : A\n")
    assert child.stdout.decode().count("x : A\n") == 1
    assert child.stderr.decode().count("Python stack trace below:\n") == 2
