"""morvex.engine: printed traces, trace trees, write failures and random inputs."""

import contextlib
import io
import random
import subprocess
import sys
import textwrap
from collections import Counter

import pytest
from model import engine_model
from support.engine_examples import engine_examples

import morvex


def shape(tree):
    """The tree as (data, children, index, level) rows, level by level."""
    return [
        [(node.data, node.children, node.index, node.level) for node in level]
        for level in tree.data
    ]


def split_output(out, ruleset):
    """The label-rule lines as a multiset (their order is unspecified), then
    the engine's own lines in order."""
    assert out.endswith("\n") or out == ""
    lines = out.split("\n")[:-1]
    label_count = sum(1 for key in ruleset if "+" not in key)
    return Counter(lines[:label_count]), lines[label_count:]


EXAMPLES = engine_examples()


@pytest.mark.parametrize("example", EXAMPLES, ids=[example["name"] for example in EXAMPLES])
def test_worked_examples(capfd, example):
    tree = morvex.engine(example["tokens"], example["rules"])
    out, err = capfd.readouterr()
    assert split_output(out, example["rules"]) == (
        Counter(example["label_lines"]),
        example["lines"],
    )
    assert err == ""
    assert type(tree) is morvex.Tree
    assert shape(tree) == [
        [(data, children, p, number) for p, (data, children) in enumerate(level)]
        for number, level in enumerate(example["levels"])
    ]


def test_lines_bypass_sys_stdout(capfd):
    redirected = io.StringIO()
    with contextlib.redirect_stdout(redirected):
        morvex.engine(["le"], {"le": "DET"})
    assert redirected.getvalue() == ""
    assert capfd.readouterr().out == "le : DET\n[]\n"


@pytest.mark.parametrize(
    ("tokens", "ruleset", "error_type"),
    [
        (["le", 1], {"le": "DET"}, TypeError),
        ("le", {"le": "DET"}, TypeError),
        (["le"], {"le": "DET", "chat": 1}, TypeError),
        (["le"], {"le": "DET", "X+Y": None}, TypeError),
        (["le"], {"le": "DET", "X+Y": "\udc80"}, UnicodeEncodeError),
    ],
    ids=["bad token", "str as tokens", "bad label value", "bad pattern value", "unencodable"],
)
def test_argument_errors_print_nothing(capfd, tokens, ruleset, error_type):
    with pytest.raises(error_type):
        morvex.engine(tokens, ruleset)
    assert capfd.readouterr().out == ""


FAILING_STDOUT = textwrap.dedent(
    """
    import os, sys
    import morvex

    tokens = ["le"] * int(sys.argv[2])
    saved = os.dup(1)
    if sys.argv[1] == "full":
        os.dup2(os.open("/dev/full", os.O_WRONLY), 1)
    else:
        os.close(1)
    try:
        morvex.engine(tokens, {"le": "DET", "DET+N": "GN"})
        outcome = "returned"
    except BaseException as error:
        outcome = f"{type(error).__name__}: {error}"
    os.dup2(saved, 1)
    tree = morvex.engine(["le"], {"le": "DET"})
    sys.stdout.write(f"{outcome}\\n{len(tree.data)} levels\\n")
    """
)


@pytest.mark.parametrize(
    ("target", "message"),
    [("full", "No space left on device"), ("closed", "Bad file descriptor")],
)
@pytest.mark.parametrize("token_count", [1, 20000], ids=["short output", "long output"])
def test_write_failure_is_fatal_and_the_next_call_works(target, message, token_count):
    result = subprocess.run(
        [sys.executable, "-c", FAILING_STDOUT, target, str(token_count)],
        capture_output=True,
        text=True,
        check=True,
    )
    assert result.stdout.splitlines() == [
        "le : DET",
        "[]",
        f"FatalException: failed printing to stdout: {message}",
        "2 levels",
    ]
    assert f"failed printing to stdout: {message}\n" in result.stderr


def test_label_rules_come_in_an_order_drawn_anew_by_each_process():
    """The rule tables hash under a key drawn per process, which keys crafted beforehand cannot
    know: two processes print the same label rules in two orders (the odds of one order twice
    are negligible)."""
    script = "import morvex; morvex.engine([], {f'mot{k}': 'L' for k in range(64)})"
    outputs = [
        subprocess.run(
            [sys.executable, "-c", script], capture_output=True, text=True, check=True
        ).stdout
        for _ in range(2)
    ]
    expected = sorted([f"mot{k} : L" for k in range(64)] + ["[]"])
    assert [sorted(output.splitlines()) for output in outputs] == [expected] * 2
    assert outputs[0] != outputs[1]


def random_case(rng):
    texts = ["le", "chat", "dort", "", "x", "a+b", "+"]
    labels = ["DET", "N", "V", "", "a+b", "+", "N+V"]
    pieces = ["DET", "N", "V", "", "a", "b"]
    tokens = [rng.choice(texts) for _ in range(rng.randrange(0, 40))]
    ruleset = {text: rng.choice(labels) for text in texts if "+" not in text and rng.random() < 0.7}
    for p in range(rng.randrange(0, 6)):
        key = "+".join(rng.choice(pieces) for _ in range(rng.randrange(2, 5)))
        ruleset[key] = f"P{p}"
    return tokens, ruleset


@pytest.mark.parametrize("seed", range(60))
def test_random_inputs_keep_the_tree_invariants_and_match_the_twin(capfd, seed):
    tokens, ruleset = random_case(random.Random(seed))
    tree = morvex.engine(tokens, ruleset)
    native_out = capfd.readouterr().out
    levels, label_lines, step_lines = engine_model.trace(tokens, ruleset)
    twin_out = "".join(line + "\n" for line in label_lines + step_lines)

    data = tree.data
    assert len(data) >= 2
    assert [node.data for node in data[0]] == tokens
    for number, level in enumerate(data):
        assert [(node.level, node.index) for node in level] == [
            (number, k) for k in range(len(level))
        ]
    assert all(node.children == [] for node in data[0])
    for number in range(1, len(data)):
        level = data[number]
        if number < len(data) - 1:
            assert 2 <= len(level) <= (len(data[number - 1]) + 1) // 2
        else:
            assert len(level) == 1
        if [(node.data, node.children) for node in level] != [("0", [])]:
            assert [node.children for node in level] == [[m] for m in range(len(level))]
            assert all("+" in node.data and node.data in ruleset for node in level)

    assert shape(tree) == [
        [(text, children, k, number) for k, (text, children) in enumerate(level)]
        for number, level in enumerate(levels)
    ]
    assert split_output(native_out, ruleset) == split_output(twin_out, ruleset)
