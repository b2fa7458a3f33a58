"""The analysis's groups against the engine's own lines and tree, on generated inputs and the
corpus; what `analyse` takes and gives."""

import json
import os
import subprocess
import sys

import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st
from support.shared_data import REPO_ROOT, corpus_params, require

import morvex
from morvex_tools.analysis import Analysis, Group, analyse, analyse_files, analyse_texts
from morvex_tools.trace.diagnostics import diagnostics_into
from morvex_tools.trace.engine_trace import read_engine_trace

GRAMMAR = REPO_ROOT / "examples" / "grammar.json"
TEXT = REPO_ROOT / "examples" / "texte.txt"

DIFFERENTIAL = settings(
    max_examples=int(os.environ.get("MORVEX_HYPOTHESIS_EXAMPLES", "200")),
    derandomize=bool(os.environ.get("CI")),
    deadline=None,
    suppress_health_check=[HealthCheck.function_scoped_fixture, HealthCheck.too_slow],
)

# Labels that could mislead a reader of the lines: a line feed, a bounds line, a match list,
# "+" alone or inside; most draws come from a few, so that rules fire and steps follow.
COMMON_LABELS = ["A", "B", ""]
ODD_LABELS = ["A+B", "+", "\n", "lower : 0 ; upper : 1 ; len : 1", "[]", '"', " : ", "é\u0301"]
LABELS = st.one_of(*[st.sampled_from(COMMON_LABELS)] * 3, st.sampled_from(ODD_LABELS), st.text())
WORDS = st.one_of(*[st.sampled_from(["le", "chat", "x"])] * 3, st.text(min_size=1, max_size=3))
TOKEN_LISTS = st.lists(WORDS, max_size=40)
PATTERN_KEYS = st.one_of(
    st.lists(LABELS, min_size=2, max_size=4).map("+".join), st.sampled_from(["+", "++", "+++"])
)
RULESETS = st.builds(
    lambda labels, patterns, long_key: {**labels, **patterns, **long_key},
    st.dictionaries(WORDS.filter(lambda word: "+" not in word), LABELS, max_size=6),
    st.dictionaries(PATTERN_KEYS, st.text(max_size=3), min_size=1, max_size=6),
    # A window holds one label fewer than the longest key: a long key lets the others match.
    st.sampled_from([{"+++": "P"}, {"A+B+A+B": "P"}, {}]),
)


def groups_from_lines(tokens, rules, capfdbinary):
    """The groups and step count that `morvex.engine`'s own lines and tree tell."""
    capfdbinary.readouterr()
    tree = morvex.engine(tokens, rules)
    lines = capfdbinary.readouterr().out.decode("utf-8")
    trace = read_engine_trace(tokens, rules, lines)
    groups = [
        Group(step.number, window.lower, window.upper - 1, window.key, rules[window.key])
        for step in trace.steps
        for window in step.matches
    ]
    levels = [[node.data for node in level] for level in tree.data]
    assert len(levels) == len(trace.steps) + 1
    for step in trace.steps:
        assert levels[step.number] == ([w.key for w in step.matches] or ["0"])
    return groups, len(trace.steps)


def check_against_engine(text_or_tokens, rules, capfdbinary):
    """`analyse` given a text or tokens against the engine's lines over `tokenize`'s tokens."""
    analysis = analyse(text_or_tokens, rules)
    assert capfdbinary.readouterr().out == b""
    tokens = morvex.tokenize(text_or_tokens) if isinstance(text_or_tokens, str) else text_or_tokens
    assert (list(analysis.groups), analysis.steps) == groups_from_lines(tokens, rules, capfdbinary)
    assert analysis.tokens == tuple(tokens)
    label_rules = {key: value for key, value in rules.items() if "+" not in key}
    assert analysis.labels == tuple(label_rules.get(token) for token in tokens)


@DIFFERENTIAL
@given(tokens=TOKEN_LISTS, rules=RULESETS)
def test_groups_equal_those_of_the_engines_lines(tokens, rules, capfdbinary):
    check_against_engine(tokens, rules, capfdbinary)


# Texts of the rules' words, other words, punctuation and white space, so that the text is
# tokenized as a text of the corpus is.
TEXT_PIECES = st.sampled_from(["le", "chat", "x", "dort", "l'", "A", "é", "Œuvre"])
TEXTS = st.lists(
    st.one_of(TEXT_PIECES, TEXT_PIECES, st.sampled_from([" ", "\n", ". ", ", ", "«", "!?", "+"]))
).map("".join)


@DIFFERENTIAL
@given(text=TEXTS, rules=RULESETS)
def test_groups_of_a_text_equal_those_of_the_engines_lines(text, rules, capfdbinary):
    check_against_engine(text, rules, capfdbinary)


@pytest.mark.parametrize(
    "text",
    ["le chat\x01 dort le chat", "\ufeffle chat", "le \ufffe chat"],
    ids=["control-character", "byte-order-mark", "noncharacter"],
)
def test_a_text_that_xml_cannot_carry_is_analysed_all_the_same(text, capfdbinary):
    """The export refuses such a text; the analysis, like `tokenize` and `engine`, does not."""
    rules = {"le": "DET", "chat": "N", "DET+N": "GN", "X+Y+Z": "W"}
    check_against_engine(text, rules, capfdbinary)


@pytest.mark.parametrize("path", corpus_params(), ids=lambda path: path.name)
def test_groups_equal_those_of_the_engines_lines_on_the_corpus(path, capfdbinary):
    require(path)
    rules = json.loads(GRAMMAR.read_text(encoding="utf-8"))
    check_against_engine(path.read_text(encoding="utf-8"), rules, capfdbinary)


def test_a_text_str_bytes_and_its_tokens_give_one_analysis(capfdbinary):
    text = TEXT.read_text(encoding="utf-8")
    rules = json.loads(GRAMMAR.read_text(encoding="utf-8"))
    from_str = analyse(text, rules)
    others = [
        analyse(text.encode(), rules),
        analyse(morvex.tokenize(text), rules),
        analyse(tuple(morvex.tokenize(text)), list(rules.items())),
    ]
    assert capfdbinary.readouterr().out == b""
    for other in others:
        assert (other.tokens, other.labels, other.groups, other.steps) == (
            from_str.tokens,
            from_str.labels,
            from_str.groups,
            from_str.steps,
        )
    assert from_str.groups[0] == Group(1, 0, 2, "DET+ADJ+N", "GN")


# "abz" eight times: step 1 finds "a b" in each, step 2 pairs of its nodes, step 3 a pair of
# step 2's, so that each later group stands for the tokens of the groups below it and between.
NESTED = {"a": "X", "b": "Y", "X+Y": "XY", "+": "ANY", "++": "LONG"}


def test_later_groups_stand_for_the_tokens_of_the_groups_below():
    analysis = analyse(list("abz" * 8), NESTED)
    spans = [(g.step, g.first, g.last, analysis.token_span(g)) for g in analysis.groups]
    step_1 = [(1, 3 * k, 3 * k + 1, (3 * k, 3 * k + 1)) for k in range(8)]
    assert spans == [*step_1, (2, 0, 1, (0, 4)), (2, 3, 4, (9, 13)), (2, 6, 7, (18, 22))] + [
        (3, 0, 1, (0, 13))
    ]
    assert analysis.steps == 3
    assert analysis.step_groups(3) == (Group(3, 0, 1, "+", "ANY"),)


@pytest.mark.parametrize(
    ("tokens", "rules", "groups", "steps"),
    [
        ([], {}, [], 1),
        (["le", "chat"], {"le": "DET", "chat": "N"}, [], 1),
        # The longest key sets the widest window: "DET+N" alone never matches.
        (["le", "chat"], {"le": "DET", "chat": "N", "DET+N": "GN"}, [], 1),
        (["le", "chat"], {"le": "DET", "chat": "N", "DET+N": "GN", "X+Y+Z": ""}, [(1, 0, 1)], 1),
        # A label holding "+" matches alone.
        (["x"] * 4, {"x": "a+b", "a+b": "Q"}, [(1, 0, 0), (1, 2, 2)], 2),
    ],
)
def test_edge_cases(tokens, rules, groups, steps):
    analysis = analyse(tokens, rules)
    assert [(g.step, g.first, g.last) for g in analysis.groups] == groups
    assert analysis.steps == steps


def test_several_texts_keep_their_names(tmp_path):
    rules = {"le": "DET", "chat": "N", "DET+N": "GN", "X+Y+Z": "W"}
    first, second = tmp_path / "un.txt", tmp_path / "deux.txt"
    first.write_text("le chat", encoding="utf-8")
    second.write_text("dort le chat", encoding="utf-8")
    from_files = list(analyse_files([first, second], rules))
    from_texts = list(analyse_texts(["le chat", "dort le chat"], rules, sources=["a", "b"]))
    assert [(a.source, a.groups) for a in from_files] == [
        (str(first), (Group(1, 0, 1, "DET+N", "GN"),)),
        (str(second), (Group(1, 1, 2, "DET+N", "GN"),)),
    ]
    assert [(a.source, a.groups) for a in from_texts] == [
        ("a", from_files[0].groups),
        ("b", from_files[1].groups),
    ]
    assert all(isinstance(a, Analysis) for a in from_texts)


def test_a_file_that_is_not_utf8_is_named(tmp_path):
    path = tmp_path / "latin1.txt"
    path.write_bytes("le chat été".encode("latin-1"))
    with pytest.raises(ValueError) as raised:
        list(analyse_files([path], {}))
    assert str(raised.value) == f"{path}: not UTF-8 at byte 8"


def test_the_lines_go_where_they_went_before(tmp_path):
    """fd 1 is taken only for the engine's call and given back: a caller's redirection holds."""
    rules = {"le": "DET", "chat": "N", "DET+N": "GN", "X+Y+Z": "W"}
    path = tmp_path / "lines"
    with open(path, "wb") as kept, diagnostics_into(kept):
        analyse("le chat", rules)
        morvex.engine(["le"], rules)
    lines = path.read_bytes().split(b"\n")
    assert lines[2:] == [b"lower : 0 ; upper : 2 ; len : 1", b"[]", b""]
    assert sorted(lines[:2]) == [b"chat : N", b"le : DET"]


def test_a_process_without_descriptor_1_gets_its_analysis():
    script = (
        "import os\n"
        "os.close(1)\n"
        "from morvex_tools.analysis import analyse\n"
        "groups = analyse('le chat', {'le': 'D', 'chat': 'N', 'D+N': 'G', 'X+Y+Z': ''}).groups\n"
        "closed = True\n"
        "try:\n"
        "    os.fstat(1)\n"
        "    closed = False\n"
        "except OSError:\n"
        "    pass\n"
        "os.write(2, repr((groups, closed)).encode())\n"
    )
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, timeout=60)
    assert done.returncode == 0, done.stderr
    assert done.stderr == repr(((Group(1, 0, 1, "D+N", "G"),), True)).encode()
