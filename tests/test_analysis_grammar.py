"""The grammar check: its warnings, its readings and what it finds in texts, against the
engine's own behaviour."""

import json
import os
import tempfile

import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st
from support.shared_data import REPO_ROOT, corpus_params, require

import morvex
from morvex_tools.analysis import RulesFileError, analyse, check_grammar, load_rules

GRAMMAR = REPO_ROOT / "examples" / "grammar.json"
TEXT = REPO_ROOT / "examples" / "texte.txt"


def test_rules_file_keeps_duplicate_keys_in_order(tmp_path):
    path = tmp_path / "rules.json"
    path.write_text('{"le": "DET", "DET+N": "GN", "le": "PRO"}', encoding="utf-8")
    assert load_rules(path) == [("le", "DET"), ("DET+N", "GN"), ("le", "PRO")]
    report = check_grammar(load_rules(path))
    assert [str(w) for w in report.warnings if w.kind == "duplicate-key"] == [
        "key 'le' is given twice: 'PRO' replaces 'DET'"
    ]


@pytest.mark.parametrize(
    ("content", "message"),
    [
        (b"\xff{}", "not UTF-8 at byte 0"),
        (b'{"a": "b"', "not JSON: Expecting ',' delimiter (line 1, column 10)"),
        (b'["a", "b"]', "the rules must be a JSON object"),
        (b'{"a": 1}', "the rule 'a' has a value that is not a string"),
        (b'{"a": {"b": "c"}}', "the rule 'a' has a value that is not a string"),
    ],
)
def test_a_bad_rules_file_is_named_in_one_line(tmp_path, content, message):
    path = tmp_path / "rules.json"
    path.write_bytes(content)
    with pytest.raises(RulesFileError) as raised:
        load_rules(path)
    assert str(raised.value) == f"{path}: {message}"


@pytest.mark.parametrize(
    ("rules", "warnings"),
    [
        # The widest window holds one label fewer than the longest key has pieces.
        (
            {"a": "A", "b": "B", "A+B": "X"},
            ["pattern 'A+B' never matches: it needs 2 labels and the widest window holds 1"],
        ),
        (
            {"a": "A", "b": "B", "A+B": "X", "A+B+A": "Y"},
            ["pattern 'A+B+A' never matches: it needs 3 labels and the widest window holds 2"],
        ),
        # A label holding "+" spells two pieces at once: the long key can match.
        (
            {"a": "A+B", "c": "C", "A+B+C": "X", "C+C+C": "Y"},
            ["pattern 'C+C+C' never matches: it needs 3 labels and the widest window holds 2"],
        ),
        (
            {"le": "DET", "chat": "N", "DTE+N": "GN", "DET+N+X": ""},
            [
                "pattern 'DTE+N' never matches: no label rule gives 'DTE'",
                "pattern 'DET+N+X' never matches: no label rule gives 'X'",
            ],
        ),
        # Pieces only found inside a label holding "+".
        (
            {"x": "A+B", "B+A+A": "X", "++++": ""},
            [
                "pattern 'B+A+A' never matches: no sequence of labels spells it",
                "pattern '++++' never matches: it needs 5 labels and the widest window holds 4",
                "label 'A+B' (given to 'x') is in no pattern",
            ],
        ),
        (
            {"le": "DET", "la": "DET", "et": "CONJ", "DET+": "G", "+++": ""},
            [
                "pattern '+++' never matches: it needs 4 labels and the widest window holds 3",
                "label 'CONJ' (given to 'et') is in no pattern",
            ],
        ),
        # Empty pieces are tokens without a label, never a typo; an empty label is no label.
        (
            {"x": "", "+": "A", "++": "B", "a+b+c+d": ""},
            ["pattern 'a+b+c+d' never matches: no label rule gives 'a', 'b', 'c', 'd'"],
        ),
    ],
)
def test_warnings_on_the_rules_alone(rules, warnings):
    assert [str(warning) for warning in check_grammar(rules).warnings] == warnings


def test_the_example_grammar():
    report = check_grammar(load_rules(GRAMMAR), [TEXT.read_text(encoding="utf-8")], top=3)
    assert report.lines() == [
        "warning: pattern 'P+DET+ADJ+N' never matches: it needs 4 labels and the widest window "
        "holds 3",
        "warning: label 'PONCT' (given to ',', '.') is in no pattern",
        "widest window: 3 labels; each position tries up to 3 windows; about 126 bytes of "
        "diagnostic lines per token",
        "DET+N: a DET, an N; named GN; 6 at step 1",
        "ADJ+N: an ADJ, an N; named GN; 0 at step 1",
        "N+ADJ: an N, an ADJ; named GN; 0 at step 1",
        "DET+ADJ+N: a DET, an ADJ, an N; named GN; 2 at step 1",
        "P+DET+N: a P, a DET, an N; named GP; 0 at step 1",
        "P+DET+ADJ+N: a P, a DET, an ADJ, an N; named GP; 0 at step 1",
        "PRO+V: a PRO, a V; named GV; 1 at step 1",
        "PRO+PRO+V: a PRO, a PRO, a V; named GV; 1 at step 1",
        "CONJ+PRO+V: a CONJ, a PRO, a V; named GV; 1 at step 1",
        "+: any token without a label, any token without a label; at later steps, any 2 "
        "neighbouring groups; named GROUPE; 0 at step 1",
        "1 text, 37 tokens, 100.0% with a label",
        "most frequent words without a label: none",
    ]
    as_json = json.loads(report.to_json())
    assert as_json["widest_window"] == 3
    assert [p["key"] for p in as_json["patterns"] if not p["can_match"]] == ["P+DET+ADJ+N"]
    assert [w["kind"] for w in as_json["warnings"]] == ["dead-pattern", "unused-label"]
    assert as_json["texts"]["labelled_share"] == 1.0


def test_readings():
    report = check_grammar({"le": "DET", "chat": "N", "DET++N": "GN", "+++++": ""})
    assert [pattern.reading for pattern in report.patterns] == [
        "DET++N: a DET, any token without a label, an N",
        "+++++: any token without a label, any token without a label, any token without a "
        "label, any token without a label, any token without a label, any token without a label",
    ]


def test_what_texts_show():
    rules = {"le": "DET", "chat": "N", "DET+N": "GN", "X+Y+Z": ""}
    texts = ["le chat dort et le chat rit", "le rat dort, le chat dort", analyse("dort", rules)]
    report = check_grammar(rules, texts, top=2)
    assert report.texts.texts == 3
    assert report.texts.tokens == 15
    assert report.texts.labelled == 7
    assert report.texts.labelled_share == pytest.approx(7 / 15)
    # Words with a letter only; equal counts in alphabetical order.
    assert report.texts.unlabelled_words == [("dort", 4), ("et", 1)]
    assert [(p.key, p.matches) for p in report.patterns] == [("DET+N", 3), ("X+Y+Z", 0)]


def printed_bytes(tokens, rules):
    with tempfile.TemporaryFile() as lines:
        saved = os.dup(1)
        os.dup2(lines.fileno(), 1)
        try:
            morvex.engine(tokens, rules)
        finally:
            os.dup2(saved, 1)
            os.close(saved)
        return lines.seek(0, 2)


@pytest.mark.parametrize("path", [TEXT, *corpus_params(2)], ids=lambda path: path.name)
def test_trace_estimate_is_near_what_the_engine_prints(path):
    require(path)
    rules = dict(load_rules(GRAMMAR))
    tokens = morvex.tokenize(path.read_text(encoding="utf-8"))
    report = check_grammar(rules, [tokens])
    assert report.windows_per_position == 3
    per_token = printed_bytes(tokens, rules) / len(tokens)
    # Matches end windows early and the steps after the first add a few: within a third.
    assert per_token * 0.75 < report.trace_bytes_per_token < per_token * 1.33


def test_a_long_key_shows_in_the_windows_and_the_trace_estimate():
    short = check_grammar({"le": "DET", "DET+N": "GN", "X+Y+Z": ""})
    long = check_grammar({"le": "DET", "DET+N": "GN", "+".join(["X"] * 200): ""})
    assert (short.windows_per_position, long.windows_per_position) == (2, 199)
    assert long.trace_bytes_per_token > 100 * short.trace_bytes_per_token


PIECES = st.sampled_from(["A", "B", "", "A+B", "C"])
TOKEN_LABELS = st.lists(PIECES, min_size=3, max_size=3)
PATTERN_KEYS = st.lists(st.lists(PIECES, min_size=2, max_size=5).map("+".join), min_size=1)


def spelling(key, rules):
    """Tokens whose labels joined with "+" are `key`, as few as can be ("w" has no label), or
    None."""
    words = {value: word for word, value in rules.items() if "+" not in word} | {"": "w"}
    best = {0: []}
    pieces = key.split("+")
    for j in range(len(pieces)):
        if j not in best:
            continue
        for label, word in words.items():
            end = j + label.count("+") + 1
            shorter = end not in best or len(best[end]) > len(best[j]) + 1
            if shorter and "+".join(pieces[j:end]) == label:
                best[end] = [*best[j], word]
    return best.get(len(pieces))


@settings(deadline=None, suppress_health_check=[HealthCheck.too_slow])
@given(labels=TOKEN_LABELS, keys=PATTERN_KEYS, data=st.data())
def test_a_pattern_matches_if_and_only_if_the_check_says_it_can(labels, keys, data):
    """The text spells one key with as few labels as can be, then tokens without a label, so
    that the first position tries every window width: some group starts there if that key can
    match, and it is never a key said to be dead."""
    rules = dict(zip("xyz", labels, strict=True)) | {key: "G" for key in keys}
    report = check_grammar(rules)
    key = data.draw(st.sampled_from(sorted(set(keys))))
    tokens = (spelling(key, rules) or []) + ["w"] * (report.widest_window + 1)
    groups = analyse(tokens, rules).step_groups(1)
    can_match = {p.key: p.can_match for p in report.patterns}
    assert not {key for key, live in can_match.items() if not live} & {g.key for g in groups}
    if can_match[key]:
        assert groups and groups[0].first == 0
