"""The trace page drawn from the engine's match records: the very page its diagnostic lines
draw, and the groups and labels that `analyse` finds."""

import json
import random

import pytest
from support.engine_examples import engine_examples
from support.shared_data import CORPUS, REPO_ROOT, corpus_files, require
from test_engine import random_case
from test_trace_view import data_block, engine_lines

import morvex
from morvex_tools import analyse, trace_html, trace_view
from morvex_tools.trace.engine_trace import read_engine_trace

CORPUS_GRAMMAR = REPO_ROOT / "benchmarks" / "french_chunk_grammar.json"
EXAMPLE_GRAMMAR = REPO_ROOT / "examples" / "grammar.json"

# Labels the match list writes raw, escaped, or as code points, in and beyond Latin-1, and
# beyond the Unicode version of some interpreters (U+1F6DC).
ODD_LABELS = ["DET", "N", "", "é", "a\u00a0b", "e\u0301", "\U0001f6dc", "\u2028", '"\\', "\t\x7f"]


def odd_case(rng):
    texts = ["le", "chat", "x", "y", ""]
    tokens = [rng.choice(texts) for _ in range(rng.randrange(0, 30))]
    rules = {text: rng.choice(ODD_LABELS) for text in texts if rng.random() < 0.8}
    # Keys made of the labels given, so that they match.
    pieces = [*rules.values(), ""]
    for p in range(rng.randrange(0, 5)):
        rules["+".join(rng.choice(pieces) for _ in range(rng.randrange(2, 4)))] = f"P{p}"
    return tokens, rules


CASES = {
    **{f"random-{seed}": random_case(random.Random(seed)) for seed in range(50)},
    **{f"odd-{seed}": odd_case(random.Random(seed)) for seed in range(50)},
    **{example["name"]: (example["tokens"], example["rules"]) for example in engine_examples()},
}


@pytest.mark.parametrize(("tokens", "rules"), list(CASES.values()), ids=list(CASES))
def test_the_page_from_the_records_is_the_page_from_the_lines(tmp_path, tokens, rules):
    lines = engine_lines(tokens, rules, tmp_path)
    assert trace_html(tokens, rules) == trace_html(tokens, rules, lines)
    # The steps worked out from the records are those the lines tell: the nodes scanned, the
    # windows tried, the match list as printed.
    assert trace_view(tokens, rules).texts[0].trace == read_engine_trace(tokens, rules, lines)


@pytest.mark.parametrize("name", ["nd0003.txt", "nd0125.txt"])
def test_a_corpus_text_draws_the_same_page_from_records_and_from_lines(tmp_path, name):
    path = CORPUS / name
    require(path)
    rules = json.loads(CORPUS_GRAMMAR.read_text(encoding="utf-8"))
    tokens = morvex.tokenize(path.read_text(encoding="utf-8"))
    lines = engine_lines(tokens, rules, tmp_path)
    assert trace_html(tokens, rules, source=name) == trace_html(tokens, rules, lines, source=name)


def page_groups(data):
    """The groups of the page's one text, as `analyse` gives them."""
    groups = []
    for number, step in enumerate(data["texts"][0]["steps"], 1):
        windows = step["w"]
        for lower, upper, key in zip(windows[0::3], windows[1::3], windows[2::3], strict=True):
            groups.append((number, lower, upper - 1, data["keys"][key], data["names"][key]))
    return groups


@pytest.mark.parametrize("grammar", [CORPUS_GRAMMAR, EXAMPLE_GRAMMAR], ids=lambda path: path.name)
def test_the_page_holds_what_analyse_finds_on_the_corpus(grammar):
    require(*corpus_files())
    rules = json.loads(grammar.read_text(encoding="utf-8"))
    for path in corpus_files():
        analysis = analyse(path.read_text(encoding="utf-8"), rules, source=path.name)
        data = data_block(trace_html(analysis.tokens, rules, source=path.name))
        text = data["texts"][0]
        assert (text["source"], text["tokens"]) == (path.name, list(analysis.tokens))
        assert [data["labels"][k] for k in text["labels"]] == [
            label or "" for label in analysis.labels
        ]
        assert len(text["steps"]) == analysis.steps
        assert page_groups(data) == list(analysis.groups)
        assert text["steps"][0]["n"] == len(analysis.tokens)
        assert [step["n"] for step in text["steps"][1:]] == [
            len(analysis.step_groups(number)) for number in range(1, analysis.steps)
        ]
