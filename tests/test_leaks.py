"""No entry point leaves Python objects behind, on its success path or on any of its error paths.

Each call runs many times after a warm-up; then the interpreter's allocated blocks, counted after
a full collection, must not have grown. A reference leaked once per call shows as at least one
block per call. Native memory is not counted here: the sanitizer run's leak checker covers it.
"""

import gc
import os
import sys
from functools import cache

import pytest
from support.fatal_exception import fatal_exception_type

import morvex
from morvex_tools import _pipeline, diagnostics_into
from morvex_tools.analysis import Group

WARM_UP_CALLS = 50
MEASURED_CALLS = 200
# The interpreter's own caches (specialised bytecode, the type attribute cache, free lists,
# the traceback printer's imports) can still grow once after the warm-up: so the calls are
# measured in a few rounds and the smallest growth counts. A leak grows in every round.
ROUNDS = 5
# Between two counts some blocks come and go whatever the module does: free lists of frames,
# ints and floats refilled or drained, and the traceback printer (a FatalException raised by
# Python code is printed) warming its caches, seen at up to 37 blocks over a round. A leak of
# one block per call adds MEASURED_CALLS blocks in every round, four times this slack.
SLACK_BLOCKS = MEASURED_CALLS // 4

TOKENS = ["le", "chat", "dort", "le", "chat"]
RULES = {"le": "DET", "chat": "N", "DET+N": "GN", "X+Y+Z": "W"}


FatalException = fatal_exception_type()


@cache
def engine_tree():
    """A tree of two levels with a node that has a child (prints its lines once)."""
    return morvex.engine(TOKENS, RULES)


def leaf_tree():
    return morvex.Tree(["a", "b"])


class FailingIteration:
    """A sequence whose iteration raises a new `error_type` (a raised instance would keep
    growing its traceback from call to call)."""

    def __init__(self, error_type):
        self.error_type = error_type

    def __len__(self):
        return 2

    def __getitem__(self, position):
        raise self.error_type("iteration")


class HugeSequence:
    """A sequence that claims more items than any memory can hold, and has none."""

    def __len__(self):
        return sys.maxsize

    def __getitem__(self, position):
        raise IndexError(position)


# Every entry point that takes arguments: how to call it, and its parameters as (name, kind,
# a good value).
ENTRY_POINTS = {
    "tokenize": (morvex.tokenize, [("txt", "text", "Bonjour, le monde ! ")]),
    "engine": (morvex.engine, [("tokens", "list", TOKENS), ("ruleset", "map", RULES)]),
    "Tree": (morvex.Tree, [("leaves", "list", ["a", "b"])]),
    "Node": (morvex.Node, [("txt", "text", "a"), ("lvl", "index", 1), ("i", "index", 2)]),
    "Tree.get_children": (
        lambda *a, **k: engine_tree().get_children(*a, **k),
        [("lvl", "index", 1), ("i", "index", 0)],
    ),
    "Tree.decapsulate": (
        lambda *a, **k: engine_tree().decapsulate(*a, **k),
        [("lvl", "index", 1), ("i", "index", 0)],
    ),
    "Tree.concat": (
        lambda *a, **k: engine_tree().concat(*a, **k),
        [("lvl", "index", 1), ("i", "index", 0), ("sep", "text", " ")],
    ),
    "Tree.subtree": (
        lambda *a, **k: engine_tree().subtree(*a, **k),
        [("lvl", "index", 1), ("i", "index", 0)],
    ),
}

# Values that each conversion refuses, with the exception each one raises.
BAD_VALUES = {
    "text": [(5, TypeError), ("a\ud800", UnicodeEncodeError)],
    "index": [(1.5, TypeError), (-1, OverflowError), (2**64, OverflowError)],
    "list": [
        ("abc", TypeError),
        (5, TypeError),
        (["a", 1], TypeError),
        (["a", "b\udfff"], UnicodeEncodeError),
        (FailingIteration(ValueError), ValueError),
        (FailingIteration(TypeError), TypeError),
        (FailingIteration(FatalException), FatalException),
    ],
    "map": [
        ([], TypeError),
        ({1: "a"}, TypeError),
        ({"a": 1}, TypeError),
        ({"a\ud800": "a"}, UnicodeEncodeError),
    ],
}


def raising(expected, function, *args, **kwargs):
    """A call that must raise `expected` (exactly that type), the exception then dropped."""

    def call():
        try:
            function(*args, **kwargs)
        except BaseException as error:  # noqa: BLE001 - checked just below
            assert type(error) is expected, repr(error)
        else:
            raise AssertionError(f"expected {expected.__name__}")

    return call


def succeeding(function, *args, **kwargs):
    return lambda: function(*args, **kwargs)


def argument_error_cases():
    """For each entry point: the success path, each binding error and each refused value."""
    cases = {}
    for name, (function, params) in ENTRY_POINTS.items():
        good = [value for _, _, value in params]
        first = params[0][0]
        cases[f"{name}: success"] = succeeding(function, *good)
        cases[f"{name}: success by keyword"] = succeeding(
            function, **{p: value for p, _, value in params}
        )
        cases[f"{name}: too many arguments"] = raising(TypeError, function, *good, None)
        cases[f"{name}: multiple values"] = raising(TypeError, function, *good, **{first: good[0]})
        cases[f"{name}: unexpected keyword"] = raising(TypeError, function, *good, nope=1)
        cases[f"{name}: missing arguments"] = raising(TypeError, function)
        for position, (param, kind, _) in enumerate(params):
            for k, (value, expected) in enumerate(BAD_VALUES[kind]):
                args = [*good[:position], value, *good[position + 1 :]]
                cases[f"{name}: {param} refused #{k}"] = raising(expected, function, *args)
    return cases


def node_attributes():
    node = morvex.Node("a", 1, 2)
    return (node.children, node.data, node.index, node.level)


OTHER_CASES = {
    "Tree.to_xml: success": lambda: engine_tree().to_xml(),
    "Tree.to_xml: an argument": raising(TypeError, lambda: engine_tree().to_xml(1)),
    "Tree.data": lambda: [node.children for level in engine_tree().data for node in level],
    "Node attributes": node_attributes,
    "Tree: a length beyond any memory": lambda: morvex.Tree(HugeSequence()),
    "foreign receiver": raising(
        TypeError, lambda: morvex.Tree.get_children(morvex.Node("a", 0, 0), 0, 0)
    ),
    "index error: level": raising(FatalException, lambda: engine_tree().get_children(3, 0)),
    "index error: position": raising(FatalException, lambda: engine_tree().decapsulate(1, 2)),
    "index error: concat": raising(FatalException, lambda: engine_tree().concat(2, 1, "-")),
    "index error: subtree": raising(FatalException, lambda: engine_tree().subtree(1, 5)),
    "index error: leaves": raising(FatalException, lambda: leaf_tree().subtree(1, 0)),
}


def pipeline_to(path, **targets):
    """A call of the pipeline with its targets (trace, xml) on a descriptor of `path`."""

    def call():
        fd = os.open(path, os.O_WRONLY)
        try:
            _pipeline.run(TEXT, RULES, **{name: fd for name in targets})
        finally:
            os.close(fd)

    return call


TEXT = "le chat dort, le chat "


def read_analysis(analysis):
    return (
        analysis.tokens(),
        analysis.labels(),
        analysis.groups(Group),
        analysis.conll(),
        analysis.jsonl("source"),
        analysis.jsonl(None),
    )


def analysis_with_lines():
    fd = os.open(os.devnull, os.O_WRONLY)
    try:
        return read_analysis(_pipeline.run(TEXT, RULES, trace=fd, analysis=True).analysis)
    finally:
        os.close(fd)


PIPELINE_CASES = {
    "run: success": lambda: _pipeline.run(TEXT, RULES),
    "run: every output kept": lambda: _pipeline.run(
        TEXT.encode(), RULES, matches=True, tokens=True
    ),
    "run: lines and XML to descriptors": pipeline_to(os.devnull, trace=True, xml=True),
    "run: the analysis read every way": lambda: read_analysis(
        _pipeline.run(TEXT, RULES, analysis=True).analysis
    ),
    "run: the analysis with lines": lambda: analysis_with_lines(),
    "analysis: groups of a class that is not a tuple": raising(
        TypeError, lambda: _pipeline.run(TEXT, RULES, analysis=True).analysis.groups(list)
    ),
    "run: bad UTF-8": raising(_pipeline.TextError, _pipeline.run, b"le \xff", RULES),
    "run: a character XML cannot carry": raising(
        _pipeline.TextError, _pipeline.run, b"\x01", RULES
    ),
    "run: a lone surrogate": raising(_pipeline.TextError, _pipeline.run, "a\ud800", RULES),
    "run: rules refused": raising(TypeError, _pipeline.run, TEXT, {"a": 1}),
    "run: a target refused": raising(TypeError, _pipeline.run, TEXT, RULES, xml="out"),
    "run: a failed write of the lines": raising(OSError, pipeline_to("/dev/full", trace=True)),
    "run: a failed write of the XML": raising(OSError, pipeline_to("/dev/full", xml=True)),
}

CASES = {**argument_error_cases(), **OTHER_CASES, **PIPELINE_CASES}

# The calls that print, with file descriptor 1 on a full device.
WRITE_FAILURES = {
    "engine": lambda: morvex.engine(TOKENS, RULES),
    "engine, label rules only": lambda: morvex.engine(TOKENS, {"le": "DET"}),
    "Tree.to_xml": lambda: engine_tree().to_xml(),
}


def allocated_block_growth(call):
    """The smallest growth of the allocated blocks over a round of calls, after a warm-up."""
    for _ in range(WARM_UP_CALLS):
        call()
    growths = []
    for _ in range(ROUNDS):
        gc.collect()
        before = sys.getallocatedblocks()
        for _ in range(MEASURED_CALLS):
            call()
        gc.collect()
        growths.append(sys.getallocatedblocks() - before)
    return min(growths)


@pytest.fixture(autouse=True)
def counted_blocks(capfd):
    """The calls print (engine, export, fatal diagnostics): capfd keeps that off the terminal.
    With PYTHONMALLOC=malloc the interpreter counts no blocks, and the test has nothing to
    measure (the sanitizer run leaves leaks to its own checker)."""
    engine_tree()
    if sys.getallocatedblocks() == 0:
        pytest.skip("the interpreter counts no allocated blocks (PYTHONMALLOC=malloc)")


@pytest.mark.parametrize("name", sorted(CASES))
def test_calls_leave_no_block_behind(name):
    assert allocated_block_growth(CASES[name]) <= SLACK_BLOCKS


@pytest.mark.parametrize("name", sorted(WRITE_FAILURES))
def test_failed_writes_leave_no_block_behind(name):
    call = raising(FatalException, WRITE_FAILURES[name])
    with diagnostics_into("/dev/full"):
        growth = allocated_block_growth(call)
    assert growth <= SLACK_BLOCKS


def test_a_leak_of_one_block_per_call_is_seen():
    kept = []
    assert allocated_block_growth(lambda: kept.append(object())) >= MEASURED_CALLS
