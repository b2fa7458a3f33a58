"""What the README says of the engine's tree on real text with the example grammar,
checked on the corpus of novels among the shared data."""

import json
import os
import xml.etree.ElementTree as ElementTree

import pytest
from cli_support import run_cli
from support.shared_data import REPO_ROOT, corpus_files, corpus_params, require

import morvex
from morvex_tools import diagnostics_into

GRAMMAR = REPO_ROOT / "examples" / "grammar.json"
NOVELS = corpus_files()


@pytest.fixture(autouse=True, scope="module")
def _corpus():
    require(*corpus_params())


def test_the_xml_of_a_novel_is_one_chain_down_to_its_first_token():
    result = run_cli("--rules", GRAMMAR, "--quiet", *NOVELS)
    assert (result.returncode, result.stderr) == (0, b"")
    texts = ElementTree.fromstring(result.stdout)
    assert len(texts) == 28
    assert all(len(chunk) <= 1 for chunk in texts.iter("chunk"))
    tops = [text.find("test/chunk").get("type") for text in texts]
    assert (tops.count("0"), tops.count("+")) == (12, 16)

    horla = texts[[novel.name for novel in NOVELS].index("nd0004.txt")]
    chain = list(horla.iter("chunk"))
    assert [chunk.get("type") for chunk in chain] == ["+"] * 9 + [None]
    assert chain[-1].text.strip() == "8"


def test_plus_is_most_of_level_one_on_real_text():
    rules = json.loads(GRAMMAR.read_text(encoding="utf-8"))
    tokens = labelled = level_one = plus = 0
    for novel in NOVELS:
        with diagnostics_into(os.devnull):
            tree = morvex.engine(morvex.tokenize(novel.read_text(encoding="utf-8")), rules)
        levels = tree.data
        tokens += len(levels[0])
        labelled += sum(node.data in rules for node in levels[0])
        level_one += len(levels[1])
        plus += sum(node.data == "+" for node in levels[1])
        # A level of two nodes is narrower than the widest window: its step finds nothing.
        assert (levels[-1][0].data == "0") == (len(levels[-2]) == 2)
    assert tokens == 570_547
    assert round(100 * labelled / tokens) == 35
    assert round(100 * plus / level_one, 1) == 99.8
