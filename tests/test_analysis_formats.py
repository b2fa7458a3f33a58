"""The analysis's formats: CoNLL columns read back by NLTK into the same groups, JSON Lines,
records and DataFrames."""

import io
import json

import nltk.data
import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st
from nltk.chunk import conllstr2tree
from nltk.corpus.reader import ConllChunkCorpusReader
from support.shared_data import REPO_ROOT, corpus_params, require

from morvex_tools.analysis import (
    analyse,
    analyse_texts,
    dataframe,
    decode_conll_field,
    encode_conll_field,
    write_conll,
    write_jsonl,
)

GRAMMAR = json.loads((REPO_ROOT / "examples" / "grammar.json").read_text(encoding="utf-8"))
TEXT = (REPO_ROOT / "examples" / "texte.txt").read_text(encoding="utf-8")


def chunks_of(tree):
    """The chunks of an NLTK chunk tree as (type, first, last) over its leaves' positions, and
    the leaves as (word, tag)."""
    chunks, leaves = [], []
    for child in tree:
        if isinstance(child, tuple):
            leaves.append(child)
            continue
        chunks.append((child.label(), len(leaves), len(leaves) + len(child) - 1))
        leaves.extend(child.leaves())
    return chunks, leaves


def check_read_back(analysis, conll):
    chunks, leaves = chunks_of(conllstr2tree(conll, chunk_types=None))
    assert [(decode_conll_field(name), first, last) for name, first, last in chunks] == [
        (group.name, group.first, group.last) for group in analysis.step_groups(1)
    ]
    assert [decode_conll_field(word) for word, _ in leaves] == list(analysis.tokens)
    assert [decode_conll_field(tag) for _, tag in leaves] == [
        label or "" for label in analysis.labels
    ]


def test_conll_of_the_example():
    analysis = analyse(TEXT, GRAMMAR)
    conll = analysis.to_conll()
    assert conll.splitlines()[:4] == [
        "Le DET B-GN",
        "vieux ADJ I-GN",
        "pêcheur N I-GN",
        "répare V O",
    ]
    assert conll.endswith(". PONCT O\n\n")
    check_read_back(analysis, conll)


@pytest.mark.parametrize("path", corpus_params(3), ids=lambda path: path.name)
def test_conll_of_the_corpus_reads_back(path):
    require(path)
    text = path.read_text(encoding="utf-8")
    analysis = analyse(text, GRAMMAR)
    conll = analysis.to_conll()
    check_read_back(analysis, conll)
    # Most tokens are in a group named GROUPE: the columns stay under three times the text.
    assert len(conll.encode()) < 3 * len(text.encode())


# Tokens, labels and names that would break the columns unless written with care.
AWKWARD = ["_", "%", "%20", "a b", "\t", "\u00a0", "\u2028", "", "B-X", "O", "é", "x\ny"]
FIELDS = st.one_of(st.sampled_from(AWKWARD), st.text(min_size=1, max_size=4))


@settings(deadline=None, suppress_health_check=[HealthCheck.too_slow])
@given(
    tokens=st.lists(st.sampled_from(["w", "v", "u", *AWKWARD[:-2]]), max_size=20),
    labels=st.lists(FIELDS.filter(lambda label: "+" not in label), min_size=3, max_size=3),
    names=st.lists(FIELDS, min_size=3, max_size=3),
)
def test_conll_reads_back_whatever_tokens_labels_and_names_hold(tokens, labels, names):
    first, second, third = labels
    rules = {"w": first, "v": second, "u": third}
    rules |= {f"{first}+{second}": names[0], f"{third}+{first}": names[1], "+++": names[2]}
    analysis = analyse(tokens, rules)
    for line in analysis.to_conll().splitlines():
        assert line == "" or len(line.split()) == 3
    check_read_back(analysis, analysis.to_conll())


@pytest.mark.parametrize(
    ("value", "field"),
    [
        (None, "_"),
        ("", "_"),
        ("_", "%5F"),
        ("__", "__"),
        ("a b", "a%20b"),
        ("100%", "100%25"),
        ("\u00a0", "%C2%A0"),
        ("groupe\u2028nominal", "groupe%E2%80%A8nominal"),
        ("é+", "é+"),
    ],
)
def test_field_encoding(value, field):
    assert encode_conll_field(value) == field
    assert decode_conll_field(field) == (value or "")


def test_several_texts_read_back_with_the_corpus_reader(tmp_path, monkeypatch):
    # NLTK reads corpora only from the folders it is told of.
    monkeypatch.setattr(nltk.data, "path", [*nltk.data.path, str(tmp_path)])
    texts = ["Le vieux pêcheur répare son filet.", "", "Il lui raconte l'histoire."]
    analyses = list(analyse_texts(texts, GRAMMAR, sources=["a", "b", "c"]))
    with open(tmp_path / "chunks.txt", "w", encoding="utf-8") as file:
        write_conll(analyses, file)
    reader = ConllChunkCorpusReader(str(tmp_path), ["chunks.txt"], ("GN", "GV"))
    # A text without tokens writes nothing: two sentences for three texts.
    sentences = reader.chunked_sents()
    assert len(sentences) == 2
    for analysis, tree in zip([analyses[0], analyses[2]], sentences, strict=True):
        chunks, leaves = chunks_of(tree)
        assert chunks == [(g.name, g.first, g.last) for g in analysis.step_groups(1)]
        assert [word for word, _ in leaves] == list(analysis.tokens)


def test_json_lines_hold_one_record_per_group():
    analyses = list(analyse_texts([TEXT, "Il rit."], GRAMMAR, sources=["texte", "court"]))
    out = io.StringIO()
    write_jsonl(analyses, out)
    records = [json.loads(line) for line in out.getvalue().splitlines()]
    assert records == analyses[0].records() + analyses[1].records()
    assert records[0] == {
        "source": "texte",
        "step": 1,
        "first": 0,
        "last": 2,
        "key": "DET+ADJ+N",
        "name": "GN",
        "token_first": 0,
        "token_last": 2,
        "words": "Le vieux pêcheur",
    }
    later = [record for record in records if record["step"] > 1]
    assert later and all(record["words"] is None for record in later)
    assert records[-1] == {
        "source": "court",
        "step": 1,
        "first": 0,
        "last": 1,
        "key": "PRO+V",
        "name": "GV",
        "token_first": 0,
        "token_last": 1,
        "words": "Il rit",
    }


def test_token_records_carry_the_chunk_tags():
    analysis = analyse("Il rit, dit-il.", GRAMMAR, source="t")
    assert analysis.token_records() == [
        {"source": "t", "position": 0, "token": "Il", "label": "PRO", "chunk": "B-GV"},
        {"source": "t", "position": 1, "token": "rit", "label": "V", "chunk": "I-GV"},
        {"source": "t", "position": 2, "token": ",", "label": "PONCT", "chunk": "O"},
        {"source": "t", "position": 3, "token": "dit-il", "label": None, "chunk": "O"},
        {"source": "t", "position": 4, "token": ".", "label": "PONCT", "chunk": "O"},
    ]


def test_dataframes():
    pytest.importorskip("pandas")
    analyses = list(analyse_texts([TEXT, ""], GRAMMAR, sources=["texte", "vide"]))
    groups = dataframe(analyses)
    # pandas shows a missing value as NaN: back to None to compare.
    rows = groups.astype(object).where(groups.notna(), None).to_dict("records")
    assert rows == analyses[0].records()
    assert list(groups.dtypes[["step", "first", "last"]]) == ["int64"] * 3
    tokens = analyses[0].to_dataframe(of="tokens")
    assert list(tokens.columns) == ["source", "position", "token", "label", "chunk"]
    assert list(tokens["chunk"]) == analyses[0].chunk_tags()
    empty = dataframe([analyses[1]])
    assert empty.empty and list(empty.columns) == list(groups.columns)
    with pytest.raises(ValueError):
        dataframe(analyses, of="chunks")
