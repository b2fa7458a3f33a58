"""The analysis kept native: its tokens, labels and groups made on request, and its CoNLL and
JSON Lines formatted natively, byte for byte as the library's Python formatting writes them."""

import json
import os
import pickle
import tempfile

import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st
from support.shared_data import REPO_ROOT, corpus_params, require

from morvex_tools import _pipeline
from morvex_tools.analysis import Analysis, Group, analyse
from morvex_tools.analysis.formats import conll_lines, jsonl_lines

GRAMMAR = json.loads((REPO_ROOT / "examples" / "grammar.json").read_text(encoding="utf-8"))
TEXT = (REPO_ROOT / "examples" / "texte.txt").read_text(encoding="utf-8")

DIFFERENTIAL = settings(
    max_examples=int(os.environ.get("MORVEX_HYPOTHESIS_EXAMPLES", "200")),
    derandomize=bool(os.environ.get("CI")),
    deadline=None,
    suppress_health_check=[HealthCheck.too_slow],
)

# What each format must escape: every white space Python knows, "%", "_", JSON's quote,
# backslash and control characters, and characters around them that must stay as they are.
AWKWARD = [
    *"\t\n\x0b\x0c\r\x1c\x1f \x85\xa0\u1680\u2000\u200a\u200b\u2028\u2029\u202f\u205f\u3000",
    *'%_"\\\x00\x01\x08\x7f\u2030\u3001é',
    "__",
    "%41",
    "a b",
]
TEXTS = st.one_of(st.sampled_from(AWKWARD), st.text(max_size=4))
WORDS = st.one_of(st.sampled_from(["w", "v", "u"]), TEXTS.filter(bool))


def python_formatting(native, steps, source):
    """The library's Python formatting of the same run, from its objects."""
    analysis = Analysis(native.tokens(), native.labels(), native.groups(Group), steps, source)
    return "".join(conll_lines(analysis)), "".join(jsonl_lines(analysis))


def check_native_formatting(result, source):
    native = result.analysis
    conll, jsonl = python_formatting(native, result.levels - 1, source)
    assert native.conll().decode("utf-8") == conll
    assert native.jsonl(source).decode("utf-8") == jsonl


@DIFFERENTIAL
@given(
    tokens=st.lists(WORDS, max_size=30),
    labels=st.lists(TEXTS.filter(lambda label: "+" not in label), min_size=3, max_size=3),
    names=st.lists(TEXTS, min_size=4, max_size=4),
    source=st.one_of(st.none(), TEXTS),
)
def test_native_formatting_equals_the_python_formatting(tokens, labels, names, source):
    first, second, third = labels
    rules = {"w": first, "v": second, "u": third, f"{first}+{second}": names[0]}
    # Later steps see empty labels: "+" and "++" group their nodes again and again.
    rules |= {f"{third}+{first}": names[1], "+": names[2], "+++": names[3]}
    check_native_formatting(_pipeline.run(tokens, rules, xml=False, analysis=True), source)


@pytest.mark.parametrize("path", corpus_params(3), ids=lambda path: path.name)
def test_native_formatting_of_the_corpus(path):
    require(path)
    result = _pipeline.run(path.read_bytes(), GRAMMAR, xml=False, analysis=True)
    check_native_formatting(result, path.name)


@pytest.mark.parametrize(
    "text",
    ["", "   ", "Le chat.", TEXT],
    ids=["empty", "blank", "short", "example"],
)
def test_a_lazy_analysis_equals_an_eager_one(text):
    lazy = analyse(text, GRAMMAR, source="t")
    eager = Analysis(lazy.tokens, lazy.labels, lazy.groups, lazy.steps, "t")
    assert lazy.to_conll() == eager.to_conll() == "".join(conll_lines(eager))
    assert lazy.to_jsonl() == eager.to_jsonl() == "".join(jsonl_lines(eager))
    assert lazy.records() == eager.records()
    assert lazy.chunk_tags() == eager.chunk_tags()
    assert repr(lazy) == repr(eager)
    copied = pickle.loads(pickle.dumps(lazy))
    assert repr(copied) == repr(lazy) and copied.to_conll() == lazy.to_conll()
    with pytest.raises(AttributeError):
        lazy.source = "other"


def test_groups_made_natively_are_true_named_tuples():
    groups = analyse(TEXT, GRAMMAR).groups
    assert groups and all(type(group) is Group for group in groups)
    group = groups[0]
    assert group == Group(1, 0, 2, "DET+ADJ+N", "GN") == (1, 0, 2, "DET+ADJ+N", "GN")
    assert group._asdict()["name"] == "GN" and group._replace(step=2).step == 2
    assert hash(group) == hash(tuple(group))
    assert pickle.loads(pickle.dumps(group)) == group
    # Groups of one key share its str, and its name's.
    same_key = [g for g in groups if g.key == group.key]
    assert len({id(g.key) for g in same_key}) == len({id(g.name) for g in same_key}) == 1


def test_the_analysis_with_lines_equals_the_analysis_without():
    with tempfile.TemporaryFile() as lines:
        with_lines = _pipeline.run(TEXT, GRAMMAR, trace=lines.fileno(), analysis=True)
        lines.seek(0)
        assert lines.read()
    without = _pipeline.run(TEXT, GRAMMAR, analysis=True)
    for method in ("tokens", "labels", "conll"):
        assert getattr(with_lines.analysis, method)() == getattr(without.analysis, method)()
    assert with_lines.analysis.groups(Group) == without.analysis.groups(Group)


@pytest.mark.parametrize(
    ("call", "message"),
    [
        (lambda native: native.groups(list), "groups() expects a subclass of tuple"),
        (lambda native: native.groups(3), "groups() expects a subclass of tuple"),
        (lambda native: native.jsonl(b"source"), "jsonl() expects a str or None"),
        (
            lambda native: type(native)(),
            "cannot create 'morvex_tools._pipeline.TextAnalysis' instances",
        ),
    ],
)
def test_refused_calls(call, message):
    native = _pipeline.run("le chat", GRAMMAR, analysis=True).analysis
    with pytest.raises(TypeError) as raised:
        call(native)
    assert str(raised.value) == message
