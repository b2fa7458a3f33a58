"""Every entry point leaves its str arguments as they were, down to their size in memory.

Asking the interpreter for a str's UTF-8 in place stores a copy inside the str for the rest of
its life, which sys.getsizeof shows: a text of a gigabyte would silently keep a second one. The
strs here are made fresh by decoding, so that nothing else has read them before the call.
"""

import os
import sys

import pytest

import morvex
from morvex_tools import diagnostics_into


def fresh(text):
    """A new str equal to `text`, which no call has read yet."""
    return text.encode("utf-8", "surrogatepass").decode("utf-8", "surrogatepass")


# Strs of every width: ASCII, Latin-1, the Basic Multilingual Plane and beyond it, and one
# longer than a token, which the module reads by another path than short ones.
SAMPLES = ["chat", "été", "œuvre–fin", "😀!", "l’été " * 40]
LONG_TEXT = "C’est l’été, «déjà» ! Ça va 😀 très bien. " * 400


def sizes(objects):
    return [sys.getsizeof(item) for item in objects]


@pytest.mark.parametrize("text", [*SAMPLES, LONG_TEXT, "abc " * 1000])
def test_tokenize_leaves_its_text_as_it_was(text):
    argument = fresh(text)
    before = sys.getsizeof(argument)
    assert morvex.tokenize(argument)
    assert sys.getsizeof(argument) == before


def test_engine_and_queries_leave_tokens_rules_and_separator_as_they_were():
    tokens = [fresh(token) for token in SAMPLES * 3]
    rules = {fresh(key): fresh(value) for key, value in [("été", "N"), ("😀!", "P"), ("N+P", "G")]}
    rules[fresh("+")] = fresh("œuvre " * 30)
    separator = fresh(" – ")
    strs = [*tokens, *rules.keys(), *rules.values(), separator]
    before = sizes(strs)
    with diagnostics_into(os.devnull):
        tree = morvex.engine(tokens, rules)
        tree.to_xml()
    assert len(tree.data) > 1
    assert tree.concat(1, 0, separator) == tree.concat(1, 0, " – ")
    assert sizes(strs) == before


def test_tree_and_node_leave_their_texts_as_they_were():
    leaves = [fresh(token) for token in SAMPLES]
    node_texts = [fresh(token) for token in SAMPLES]
    before = sizes([*leaves, *node_texts])
    tree = morvex.Tree(leaves)
    with diagnostics_into(os.devnull):
        tree.to_xml()
    nodes = [morvex.Node(text, 0, 0) for text in node_texts]
    assert [node.data for node in tree.data[0]] == SAMPLES
    assert [node.data for node in nodes] == SAMPLES
    assert sizes([*leaves, *node_texts]) == before


@pytest.mark.parametrize(
    "call",
    [
        lambda bad: morvex.tokenize(bad),
        lambda bad: morvex.engine(["été", bad], {}),
        lambda bad: morvex.Tree([bad]),
    ],
    ids=["tokenize", "engine", "Tree"],
)
@pytest.mark.parametrize("length", [3, 300])
def test_a_refused_str_is_left_as_it_was(call, length):
    # A lone surrogate cannot be encoded: the call fails after reading part of the str.
    bad = fresh("é" * length + "\ud800")
    before = sys.getsizeof(bad)
    with pytest.raises(UnicodeEncodeError):
        call(bad)
    assert sys.getsizeof(bad) == before


def test_the_size_shows_a_stored_utf8_copy():
    # What the tests above rule out, done on purpose: the interpreter's in-place UTF-8.
    ctypes = pytest.importorskip("ctypes")
    as_utf8 = ctypes.pythonapi.PyUnicode_AsUTF8AndSize
    as_utf8.argtypes = [ctypes.py_object, ctypes.c_void_p]
    as_utf8.restype = ctypes.c_void_p
    text = fresh(LONG_TEXT)
    before = sys.getsizeof(text)
    as_utf8(text, None)
    assert sys.getsizeof(text) >= before + len(LONG_TEXT.encode("utf-8"))
