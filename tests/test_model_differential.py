"""The module against its pure-Python model: the tokenizer's table and the engine's step loop.

Inputs are generated with hypothesis over every character class (astral code points, combining
marks, format and private-use characters, unassigned code points, lone surrogates) and over token
lists and rulesets shaped so that rules fire. The engine's printed lines are read from file
descriptor 1, where the module writes them.
"""

import json
import os
from collections import Counter

import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st
from model import engine_model, tokenizer_model, unicode_data
from support.shared_data import REPO_ROOT, corpus_params, require

import morvex

GRAMMAR = REPO_ROOT / "benchmarks" / "french_chunk_grammar.json"


@pytest.fixture(autouse=True, scope="module")
def _ucd_files():
    """The model's character classes and escapes read the UCD files."""
    require(*unicode_data.FILES)


# Few examples keep the suite fast; MORVEX_HYPOTHESIS_EXAMPLES raises them for a longer local
# run. CI runs derandomized, so a red run is reproducible.
DIFFERENTIAL = settings(
    max_examples=int(os.environ.get("MORVEX_HYPOTHESIS_EXAMPLES", "200")),
    derandomize=bool(os.environ.get("CI")),
    deadline=None,
    suppress_health_check=[HealthCheck.function_scoped_fixture, HealthCheck.too_slow],
)

# At least one character of every class and of the corners of each.
SPECIAL_CHARACTERS = (
    "aZ09éÀœß"  # letters and digits
    "\u0663\u216b²½"  # Nd, Nl and No outside ASCII
    "\U0001d400\U00020000\U0001e030"  # astral letters, one new in Unicode 15.0
    + "".join(map(chr, sorted(tokenizer_model.BLANKS)))
    + "!.?"
    + ",:;«»–“”"
    + "'’"
    + '"()[]-‘—…'  # Other punctuation
    + "\x00\x01\x7f\u0301\u20dd\u200b\u00ad"  # controls, combining marks, format characters
    + "\U0001f600\U000e0001\U000f0000\U0003fffe\u0378"  # emoji, astral Cf, Co, unassigned
)
# One or two characters per class, drawn most often, so that every cell of the table (each
# state met by each class) comes up in short texts.
REPRESENTATIVES = "aé2 \n.!,«'’-😀"
CHARACTERS = st.one_of(
    st.sampled_from(REPRESENTATIVES),
    st.sampled_from(REPRESENTATIVES),
    st.sampled_from(SPECIAL_CHARACTERS),
    st.characters(codec="utf-8"),
)
TEXTS = st.text(CHARACTERS, max_size=60)


@DIFFERENTIAL
@given(TEXTS)
def test_tokenize_follows_the_table(text):
    assert morvex.tokenize(text) == tokenizer_model.tokenize(text)


@pytest.mark.parametrize("path", corpus_params(6), ids=lambda path: path.name)
def test_tokenize_follows_the_table_on_real_text(path):
    require(path)
    text = path.read_text(encoding="utf-8")[:20000]
    assert morvex.tokenize(text) == tokenizer_model.tokenize(text)


def encoder_error(text):
    try:
        text.encode("utf-8")
    except UnicodeEncodeError as error:
        return error
    raise AssertionError("the text was expected not to encode")


LONE_SURROGATE_TEXTS = st.builds(
    lambda before, surrogate, after: before + chr(surrogate) + after,
    TEXTS,
    st.integers(0xD800, 0xDFFF),
    TEXTS,
)
SURROGATE_CALLS = {
    "tokenize": lambda text: morvex.tokenize(text),
    "engine tokens": lambda text: morvex.engine(["a", text], {}),
    "engine rule key": lambda text: morvex.engine([], {text: "A"}),
    "engine rule value": lambda text: morvex.engine([], {"a+b": text}),
}


@DIFFERENTIAL
@given(call=st.sampled_from(sorted(SURROGATE_CALLS)), text=LONE_SURROGATE_TEXTS)
def test_lone_surrogates_are_refused_with_the_encoders_error(call, text, capfdbinary):
    capfdbinary.readouterr()
    expected = encoder_error(text)
    with pytest.raises(UnicodeEncodeError) as caught:
        SURROGATE_CALLS[call](text)
    assert type(caught.value) is UnicodeEncodeError
    assert caught.value.args == expected.args
    assert str(caught.value) == str(expected)
    assert capfdbinary.readouterr().out == b""


# Words that rules name, and labels: some hold "+", some need escaping in the match list. Most
# draws come from a few words and labels, so that rules fire and steps follow one another.
COMMON_WORDS = ["le", "chat", "x"]
WORDS = COMMON_WORDS + ["dort", "", "a b", "é", "\n"]
COMMON_LABELS = ["A", "B", ""]
LABELS = COMMON_LABELS + ["N", "A+B", "+", '"q\\', "\t", "\n", "\r", "\0", "\u200b", "e\u0301"]
LABELS += ["\U0001d400", " ", "\x7f", "\u2028", "\U0001f600"]
SMALL_TEXTS = st.text(CHARACTERS, max_size=4)


def mostly(common, rare):
    return st.one_of(common, common, common, rare)


WORD_VALUES = mostly(st.sampled_from(COMMON_WORDS), st.one_of(st.sampled_from(WORDS), SMALL_TEXTS))
TOKEN_LISTS = st.lists(WORD_VALUES, max_size=40)
LABEL_VALUES = mostly(
    st.sampled_from(COMMON_LABELS), st.one_of(st.sampled_from(LABELS), SMALL_TEXTS)
)
LABEL_RULES = st.dictionaries(
    WORD_VALUES.filter(lambda key: "+" not in key),
    LABEL_VALUES,
    max_size=6,
)
PATTERN_KEYS = st.one_of(
    st.lists(LABEL_VALUES, min_size=2, max_size=4).map("+".join),
    st.sampled_from(["+", "++", "+++"]),
    SMALL_TEXTS.map(lambda text: text + "+"),
)
PATTERN_RULES = st.dictionaries(PATTERN_KEYS, SMALL_TEXTS, min_size=1, max_size=6)
# A window holds one label fewer than the longest pattern has pieces: a long pattern key lets
# the shorter ones match.
LONG_KEYS = st.sampled_from([{"+++": "P"}, {"A+B+A+B": "P"}, {}])
RULESETS = st.builds(
    lambda labels, patterns, long_key: {**labels, **patterns, **long_key},
    LABEL_RULES,
    PATTERN_RULES,
    LONG_KEYS,
)


def tree_levels(tree):
    """The tree's levels as (data, children) pairs, after checking every node's coordinates."""
    levels = []
    for k, level in enumerate(tree.data):
        assert [(node.level, node.index) for node in level] == [(k, i) for i in range(len(level))]
        levels.append([(node.data, list(node.children)) for node in level])
    return levels


def split_label_lines(text, lines):
    """`text` cut into the given label-rule lines (each ending in a line feed), in some order,
    or None. A key or label may hold a line feed, so the cut is searched, not split."""
    if not lines:
        return [] if text == "" else None
    for line in set(lines):
        piece = line + "\n"
        if text.startswith(piece):
            rest = list(lines)
            rest.remove(line)
            found = split_label_lines(text[len(piece) :], rest)
            if found is not None:
                return [line, *found]
    return None


def check_engine_against_model(tokens, ruleset, capfdbinary):
    capfdbinary.readouterr()
    tree = morvex.engine(tokens, ruleset)
    printed = capfdbinary.readouterr().out.decode("utf-8")
    levels, label_lines, step_lines = engine_model.trace(tokens, ruleset)
    assert tree_levels(tree) == levels
    steps = "".join(line + "\n" for line in step_lines)
    assert printed.endswith(steps)
    found = split_label_lines(printed[: len(printed) - len(steps)], label_lines)
    assert found is not None, printed
    assert Counter(found) == Counter(label_lines)


@DIFFERENTIAL
@given(tokens=TOKEN_LISTS, ruleset=RULESETS)
def test_engine_follows_the_step_loop(tokens, ruleset, capfdbinary):
    check_engine_against_model(tokens, ruleset, capfdbinary)


@DIFFERENTIAL
@given(text=TEXTS.filter(lambda text: "+" not in text))
def test_match_list_escapes_follow_the_model(text, capfdbinary):
    # A label holding one "+" is a pattern key by itself: it matches its own window.
    label = text + "+" + text[::-1]
    check_engine_against_model(["x", "y"], {"x": label, "y": label, label: "P"}, capfdbinary)


@pytest.mark.parametrize("path", corpus_params(2), ids=lambda path: path.name)
def test_engine_follows_the_step_loop_on_real_text(path, capfdbinary):
    require(path)
    grammar = json.loads(GRAMMAR.read_text(encoding="utf-8"))
    tokens = morvex.tokenize(path.read_text(encoding="utf-8")[:3000])
    check_engine_against_model(tokens, grammar, capfdbinary)
