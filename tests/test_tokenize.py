"""tokenize: worked examples, character classes at their edges, and real text."""

from collections import Counter

import pytest
from hypothesis import given
from hypothesis import strategies as st
from support.shared_data import corpus_params, require

import morvex

# Unicode 15.0 White_Space, the characters that separate tokens.
WHITE_SPACE = frozenset(
    "\t\n\x0b\x0c\r \x85\xa0\u1680"
    "\u2000\u2001\u2002\u2003\u2004\u2005\u2006\u2007\u2008\u2009\u200a"
    "\u2028\u2029\u202f\u205f\u3000"
)


@pytest.mark.parametrize(
    ("text", "expected"),
    [
        ("Bonjour, le monde! ", ["Bonjour", ",", "le", "monde", "!"]),
        ("Bonjour, le monde!", ["Bonjour", ",", "le", "monde", "!"]),
        ("Bonjour", ["Bonjour"]),
        (
            "C'est l'été, n'est-ce pas ? ",
            ["C'", "est", "l'", "été", ",", "n'", "est-ce", "pas", "?"],
        ),
        ("Quoi?! Non... ", ["Quoi", "?!", "Non", "..."]),
        ("M. Dupont ", ["M", ".", "Dupont"]),
        ("3,5 km ", ["3", ",", "5", "km"]),
        ("«Bonjour». ", ["«", "Bonjour", "»", "."]),
        ("(fin.) ", ["(fin", ".)"]),
        ("a – b ", ["a", "–", "b"]),
        ("a - b ", ["a", "-b"]),
        ("aujourd’hui ", ["aujourd’", "hui"]),
        ("", []),
        (" \t\n\u3000 ", []),
        ("Oui !", ["Oui", "!"]),
        ("Oui ! ", ["Oui", "!"]),
        ("- , a ", [",", "-a"]),
        ("Salut 😀 ! ", ["Salut", "😀!"]),
        ('"Bonjour" ', ['"Bonjour"']),
        ("a -", ["a", "-"]),
    ],
)
def test_worked_examples(text, expected):
    assert morvex.tokenize(text) == expected


@pytest.mark.parametrize("blank", sorted(WHITE_SPACE))
def test_each_white_space_character_separates_words(blank):
    assert morvex.tokenize(f"a{blank}b") == ["a", "b"]


@pytest.mark.parametrize(
    ("character", "expected"),
    [
        # Word characters join the word around them.
        ("Z", ["aZb"]),
        ("9", ["a9b"]),
        ("é", ["aéb"]),
        ("²", ["a²b"]),
        ("½", ["a½b"]),
        ("\U0001d400", ["a\U0001d400b"]),
        # Other characters join it too, but end no word and start none.
        ("\x7f", ["a\x7fb"]),
        ("\x80", ["a\x80b"]),
        ("\x1f", ["a\x1fb"]),
        ("\u200b", ["a\u200bb"]),
        ("\u180e", ["a\u180eb"]),
        ("‘", ["a‘b"]),
        ("—", ["a—b"]),
        ("…", ["a…b"]),
        ("😀", ["a😀b"]),
        ("\ufffd", ["a\ufffdb"]),
        # Separators stand alone; apostrophes end the word they follow.
        ("–", ["a", "–", "b"]),
        ("“", ["a", "“", "b"]),
        ("”", ["a", "”", "b"]),
        (";", ["a", ";", "b"]),
        ("’", ["a’", "b"]),
        ("'", ["a'", "b"]),
        # Stop marks make a token of their run.
        ("?", ["a", "?", "b"]),
    ],
)
def test_character_classes_at_their_edges(character, expected):
    assert morvex.tokenize(f"a{character}b") == expected


# Tokens that repeat are converted once and may share one str: tokens that agree
# in part must still come out as their own text.
@pytest.mark.parametrize(
    "words",
    [
        pytest.param(["abcdefgh", "abcdefghi", "abcdefgh", "abcdefgi"], id="first-eight-bytes"),
        pytest.param(["a" * 15, "a" * 16, "a" * 17, "a" * 16, "a" * 15], id="around-sixteen"),
        pytest.param(["a" * 16 + "b", "a" * 16 + "c"], id="past-sixteen"),
        pytest.param(["a", "a\x00", "a\x00\x00", "a"], id="trailing-nul"),
        pytest.param(["été", "être", "ète", "œuvre", "a\x80b", "ŷ"], id="accents"),
        pytest.param(["é" * 8, "é" * 8 + "e", "é" * 7 + "œ"], id="accented-sixteen"),
    ],
)
def test_repeated_tokens_come_out_as_their_own_text(words):
    assert morvex.tokenize(" ".join(words * 3)) == words * 3


def test_more_distinct_tokens_than_are_converted_once():
    words = [f"w{n}" for n in range(40000)]
    words += reversed(words)
    assert morvex.tokenize(" ".join(words)) == words


def check_tokens_cover_text(text, tokens):
    assert all(tokens), "an empty token"
    assert not [token for token in tokens if WHITE_SPACE.intersection(token)]
    assert Counter("".join(tokens)) == Counter(c for c in text if c not in WHITE_SPACE)


@given(st.text(alphabet=st.sampled_from("ab é1²;,«».!?'’-(😀\t\n\xa0\u2009"), max_size=60))
def test_tokens_hold_every_character_but_white_space(text):
    check_tokens_cover_text(text, morvex.tokenize(text))


@pytest.mark.parametrize("path", corpus_params(), ids=lambda path: path.name)
def test_real_text_tokens_hold_every_character_but_white_space(path):
    require(path)
    text = path.read_text(encoding="utf-8")
    tokens = morvex.tokenize(text)
    assert len(tokens) > 1000
    check_tokens_cover_text(text, tokens)
