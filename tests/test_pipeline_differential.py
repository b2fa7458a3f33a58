"""morvex_tools._pipeline.run against morvex, on generated texts and grammars and on the corpus:
the same XML, the same lines, the same tokens, and matches equal to what the lines say.

The lines of both are compared byte for byte (see comparable_lines for the label-rule lines'
order off Linux).
"""

import json
import os
import re
import tempfile

import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st
from support.engine_lines import comparable_lines, matches_in_lines, printed_by_module
from support.shared_data import REPO_ROOT, corpus_params, require

import morvex
from morvex_tools import _pipeline

GRAMMAR = json.loads(
    (REPO_ROOT / "benchmarks" / "french_chunk_grammar.json").read_text(encoding="utf-8")
)

DIFFERENTIAL = settings(
    max_examples=int(os.environ.get("MORVEX_HYPOTHESIS_EXAMPLES", "200")),
    derandomize=bool(os.environ.get("CI")),
    deadline=None,
    suppress_health_check=[HealthCheck.function_scoped_fixture, HealthCheck.too_slow],
)

WORDS = ["le", "la", "chat", "dort", "petit", "é", ".", ",", "!", "«", "»", "l'", "x"]
# Labels the match list escapes or that hold the separator, and the empty label.
LABELS = ["DET", "N", "ADJ", "", "A+B", '"q\\', "\t", "\u200b", "e\u0301", "𝐀"]

TEXTS = st.lists(st.one_of(st.sampled_from(WORDS), st.text(max_size=3)), max_size=40).map(" ".join)


@st.composite
def grammars(draw):
    """Label rules for some words, and pattern keys joined from the labels (and the keys of
    earlier patterns, which the next steps read)."""
    label_rules = draw(
        st.dictionaries(st.sampled_from(WORDS), st.sampled_from(LABELS), max_size=len(WORDS))
    )
    pieces = st.sampled_from(LABELS)
    patterns = draw(st.lists(st.lists(pieces, min_size=2, max_size=4).map("+".join), max_size=8))
    return {**label_rules, **{key: draw(st.sampled_from(LABELS)) for key in patterns}}


def run_both(text, rules):
    """What the module printed and exported, and the pipeline's result with its lines."""
    printed, exported = printed_by_module(morvex, text, rules)
    with tempfile.TemporaryFile() as trace:
        result = _pipeline.run(text, rules, trace=trace.fileno(), matches=True, tokens=True)
        trace.seek(0)
        written = trace.read()
    return printed, exported, result, written


def assert_equal_runs(text, rules):
    printed, exported, result, written = run_both(text, rules)
    assert comparable_lines(written, rules) == comparable_lines(printed, rules)
    assert result.xml == exported.encode()
    assert result.tokens == morvex.tokenize(text)
    assert result.matches == matches_in_lines(printed, rules)
    assert result.token_count == len(result.tokens)
    quiet = _pipeline.run(text, rules, matches=True)
    assert (quiet.xml, quiet.matches, quiet.levels) == (result.xml, result.matches, result.levels)


@DIFFERENTIAL
@given(TEXTS, grammars())
def test_generated_texts_and_grammars(text, rules):
    assert_equal_runs(text, rules)


@pytest.mark.parametrize("path", corpus_params(6), ids=lambda path: path.name)
def test_corpus_texts_with_the_french_grammar(path):
    require(path)
    data = path.read_bytes()
    assert_equal_runs(data.decode(), GRAMMAR)
    from_bytes = _pipeline.run(data, GRAMMAR, matches=True)
    from_str = _pipeline.run(data.decode(), GRAMMAR, matches=True)
    assert from_bytes == from_str


# The command's check of a file's bytes: the decoder's first error, else the first character
# XML cannot carry.
NOT_IN_XML = re.compile(rb"[\x00-\x08\x0e-\x1f]|\xef\xbf[\xbe\xbf]")


def expected_fault(data):
    try:
        data.decode("utf-8")
    except UnicodeDecodeError as error:
        return error.start, error.reason
    found = NOT_IN_XML.search(data)
    if found is None:
        return None
    code = ord(found.group().decode("utf-8"))
    return found.start(), f"character U+{code:04X} cannot be written in XML"


# Bytes of every kind a check tells apart: ASCII, controls, leads and continuations at the
# edges of their ranges, and the noncharacters U+FFFE and U+FFFF.
SPECIAL_BYTES = [
    b"a",
    b" ",
    b"\t",
    b"\n",
    b"\x0b",
    b"\x0c",
    b"\r",
    b"\x00",
    b"\x08",
    b"\x0e",
    b"\x1f",
    b"\x7f",
    b"\x80",
    b"\xbf",
    b"\xc0",
    b"\xc1",
    b"\xc2",
    b"\xdf",
    b"\xe0",
    b"\xed",
    b"\xef",
    b"\xf0",
    b"\xf4",
    b"\xf5",
    b"\xff",
    b"\xa0",
    b"\x9f",
    b"\x90",
    b"\x8f",
    b"\xbe",
    "é".encode(),
    "€".encode(),
    "\ufffe".encode(),
    "\uffff".encode(),
    "😀".encode(),
    "\ufeff".encode(),
]
BYTES = st.lists(
    st.one_of(st.sampled_from(SPECIAL_BYTES), st.binary(max_size=4), st.just(b"abcdefgh")),
    max_size=30,
).map(b"".join)


@DIFFERENTIAL
@given(BYTES)
def test_bytes_are_checked_as_the_command_checks_them(data):
    fault = expected_fault(data)
    if fault is None:
        text = data.decode()
        result = _pipeline.run(data, {}, tokens=True)
        assert result.tokens == morvex.tokenize(text.removeprefix("\ufeff"))
        return
    with pytest.raises(_pipeline.TextError) as caught:
        _pipeline.run(data, {})
    assert (caught.value.offset, caught.value.reason) == fault
