"""The trace page from Python: the engine's lines read back, the page's data, its escaping,
its notebook form and the file it is written to."""

import html.parser
import io
import itertools
import json
import os
import random
import re
import stat

import hypothesis
import pytest
from hypothesis import strategies
from model import engine_model
from support.engine_examples import engine_examples
from test_engine import random_case

import morvex
from morvex_tools import (
    TraceFormatError,
    TraceView,
    diagnostics_into,
    trace_html,
    trace_view,
    write_trace_html,
)
from morvex_tools.trace.engine_trace import read_engine_trace

RULES = {"le": "DET", "chat": "N", "DET+N": "GN", "X+Y+Z": "W"}
TOKENS = ["le", "chat", "dort"]


def engine_lines(tokens, rules, tmp_path):
    """What `engine(tokens, rules)` prints, captured from file descriptor 1."""
    capture = tmp_path / "lines.txt"
    with diagnostics_into(capture):
        morvex.engine(tokens, rules)
    return capture.read_text(encoding="utf-8")


def data_block(page):
    """The page's JSON data, read back the way the browser does."""
    found = re.search(r'<script type="application/json" id="trace-data">(.*?)</script>', page, re.S)
    assert found is not None
    return json.loads(found.group(1))


def windows(trace):
    return [
        [(window.lower, window.upper, window.key) for window in step.matches]
        for step in trace.steps
    ]


EXAMPLES = {example["name"]: example for example in engine_examples()}
# The windows that matched, step by step, in the engine's worked examples.
EXPECTED_WINDOWS = {
    "no_tokens_no_rules": [[]],
    "label_rules_only": [[]],
    "two_piece_rule_sees_one_label_windows": [[]],
    "three_piece_rule_lets_det_n_match": [[(0, 2, "DET+N")]],
    "label_holding_the_separator_matches_alone": [[(0, 1, "a+b"), (2, 3, "a+b")], []],
    "single_node_tries_one_window": [[]],
    "separator_only_keys_match_empty_labels_for_several_steps": [
        [(0, 2, "+"), (3, 5, "+"), (6, 8, "+")],
        [(0, 2, "+")],
    ],
    "empty_key_labels_the_empty_token_and_the_match_list_escapes": [[(0, 1, 'p\t"+q\\')]],
    "match_list_escapes_what_window_lines_print_raw": [[(0, 1, 'p\t"+q\\')]],
    "pattern_values_play_no_part": [[(0, 2, "DET+N")]],
}


@pytest.mark.parametrize("name", list(EXAMPLES))
def test_worked_examples_read_back_into_their_windows(tmp_path, name):
    example = EXAMPLES[name]
    tokens, rules, lines, levels = (example[key] for key in ("tokens", "rules", "lines", "levels"))
    trace = read_engine_trace(tokens, rules, engine_lines(tokens, rules, tmp_path))
    assert windows(trace) == EXPECTED_WINDOWS[name]
    assert [step.item_count for step in trace.steps] == [len(level) for level in levels[:-1]]
    match_lists = [line for line in lines if line.startswith("[")]
    assert [step.match_list_line for step in trace.steps] == match_lists
    assert [step.windows_tried for step in trace.steps] == bounds_lines_per_step(lines)


def bounds_lines_per_step(lines):
    """No window line of the worked examples starts like a bounds line or a match list."""
    counts, count = [], 0
    for line in lines:
        if line.startswith("["):
            counts.append(count)
            count = 0
        elif line.startswith("lower : "):
            count += 1
    return counts


def test_windows_of_random_inputs_hold_the_labels_that_make_their_keys(tmp_path):
    for seed in range(40):
        tokens, rules = random_case(random.Random(seed))
        trace = read_engine_trace(tokens, rules, engine_lines(tokens, rules, tmp_path))
        with diagnostics_into(os.devnull):
            levels = morvex.engine(tokens, rules).data
        label_rules = {key: value for key, value in rules.items() if "+" not in key}
        assert len(trace.steps) == len(levels) - 1
        for step, (scanned, made) in zip(trace.steps, itertools.pairwise(levels), strict=True):
            labels = [label_rules.get(node.data, "") for node in scanned]
            assert step.item_count == len(scanned)
            previous_upper = 0
            for window in step.matches:
                assert previous_upper <= window.lower < window.upper <= len(scanned)
                assert "+".join(labels[window.lower : window.upper]) == window.key
                previous_upper = window.upper
            assert [window.key for window in step.matches] == [
                node.data for node in made if node.children
            ]


LOOKALIKE = "lower : 0 ; upper : 1 ; len : 3"


@pytest.mark.parametrize(
    ("tokens", "rules", "expected"),
    [
        (
            ["x", "y", "x"],
            {"x": "A\nB", "y": "C", "A\nB+C": "P", "a+b+c": "Q"},
            [(0, 2, "A\nB+C")],
        ),
        (
            ["x", "y", "z"],
            {"x": LOOKALIKE, "y": "[]", "z": "", f"{LOOKALIKE}+[]": "P", "[]++": "Q"},
            [(0, 2, f"{LOOKALIKE}+[]")],
        ),
    ],
    ids=["line feeds in labels", "labels that look like the engine's lines"],
)
def test_window_lines_are_read_by_the_labels_they_must_hold(tmp_path, tokens, rules, expected):
    trace = read_engine_trace(tokens, rules, engine_lines(tokens, rules, tmp_path))
    assert windows(trace)[0] == expected


def test_the_export_lines_after_the_engine_lines_are_ignored(tmp_path):
    capture = tmp_path / "lines.txt"
    with diagnostics_into(capture):
        morvex.engine(TOKENS, RULES).to_xml()
    text = capture.read_text(encoding="utf-8")
    assert text.endswith('["DET+N"]\nlvl : 1 ; i : 0\nlvl : 0 ; i : 0\n')
    assert windows(read_engine_trace(TOKENS, RULES, text)) == [[(0, 2, "DET+N")]]


LINES = (
    "le : DET\nchat : N\n"
    "lower : 0 ; upper : 2 ; len : 3\nDET+N\n"
    "lower : 2 ; upper : 3 ; len : 3\n\n"
    "lower : 3 ; upper : 5 ; len : 3\nlower : 4 ; upper : 6 ; len : 3\n"
    '["DET+N"]\n'
)

BROKEN_LINES = [
    (
        "other label rules",
        LINES.replace("chat : N", "chat : V"),
        "diagnostic line 1: expected the 2 label-rule lines of these rules, found 'le : DET'",
    ),
    (
        "window line of other labels",
        LINES.replace("DET+N\nlower : 2", "DET+V\nlower : 2"),
        "diagnostic line 4: expected the window line 'DET+N' (labels 0 to 1), found 'DET+V'",
    ),
    (
        "window line missing",
        LINES.replace("upper : 3 ; len : 3\n\n", "upper : 3 ; len : 3\n"),
        "diagnostic line 6: expected the window line '' (labels 2 to 2), "
        "found 'lower : 3 ; upper : 5 ; len : 3'",
    ),
    (
        "bounds line of another level",
        LINES.replace("len : 3\nDET+N", "len : 4\nDET+N"),
        "diagnostic line 3: expected a bounds line with len : 3 (step 1), "
        "found 'lower : 0 ; upper : 2 ; len : 4'",
    ),
    (
        "empty window",
        LINES.replace("lower : 2 ; upper : 3", "lower : 3 ; upper : 3"),
        "diagnostic line 5: expected a bounds line with lower below upper, "
        "found 'lower : 3 ; upper : 3 ; len : 3'",
    ),
    (
        "match list of other matches",
        LINES.replace('["DET+N"]', '["DET+N", "DET+N"]'),
        "diagnostic line 9: expected the match list of the windows that matched in step 1, "
        'found \'["DET+N", "DET+N"]\'',
    ),
    (
        "match list with an unknown escape",
        LINES.replace('["DET+N"]', '["DET\\q+N"]'),
        "diagnostic line 9: expected the match list of step 1, found '[\"DET\\\\q+N\"]'",
    ),
    (
        "lines cut short",
        LINES[: LINES.index('["DET+N"]')],
        "diagnostic line 9: expected the match list of step 1, found ''",
    ),
    (
        "the same window twice",
        LINES.replace("len : 3\n\n", "len : 3\n\nlower : 2 ; upper : 3 ; len : 3\n\n"),
        "diagnostic line 7: expected the bounds line 'lower : 3 ; upper : 5 ; len : 3' (step 1), "
        "found 'lower : 2 ; upper : 3 ; len : 3'",
    ),
    (
        "windows out of order",
        LINES.replace(
            "lower : 3 ; upper : 5 ; len : 3\nlower : 4 ; upper : 6 ; len : 3\n",
            "lower : 4 ; upper : 6 ; len : 3\nlower : 3 ; upper : 5 ; len : 3\n",
        ),
        "diagnostic line 7: expected the bounds line 'lower : 3 ; upper : 5 ; len : 3' (step 1), "
        "found 'lower : 4 ; upper : 6 ; len : 3'",
    ),
    (
        "a window the engine tries missing",
        LINES.replace("lower : 4 ; upper : 6 ; len : 3\n", ""),
        "diagnostic line 8: expected the bounds line 'lower : 4 ; upper : 6 ; len : 3' (step 1), "
        "found '[\"DET+N\"]'",
    ),
    (
        "lines of another run after the engine's",
        LINES + LINES,
        "diagnostic line 10: expected the end of the engine's lines, found 'le : DET'",
    ),
]


@pytest.mark.parametrize(
    ("text", "message"),
    [case[1:] for case in BROKEN_LINES],
    ids=[case[0] for case in BROKEN_LINES],
)
def test_lines_the_engine_cannot_have_printed_are_refused(text, message):
    assert windows(read_engine_trace(TOKENS, RULES, LINES)) == [[(0, 2, "DET+N")]]
    with pytest.raises(TraceFormatError) as raised:
        read_engine_trace(TOKENS, RULES, text)
    assert str(raised.value) == message
    assert isinstance(raised.value, ValueError)


def mutated(lines, kept, choice):
    """`lines` with one line after the first `kept` deleted, doubled, or swapped
    with another; None when the change gives the same lines."""
    body = lines.split("\n")[:-1]
    first = choice(range(kept, len(body)))
    changed = list(body)
    how = choice(["delete", "double", "swap"])
    if how == "delete":
        del changed[first]
    elif how == "double":
        changed.insert(first, body[first])
    else:
        second = choice(range(kept, len(body)))
        changed[first], changed[second] = body[second], body[first]
    return None if changed == body else "".join(line + "\n" for line in changed)


# The one file that catches the engine's lines is written anew for each example.
@hypothesis.settings(
    max_examples=150,
    deadline=None,
    suppress_health_check=[hypothesis.HealthCheck.function_scoped_fixture],
)
@hypothesis.given(rng=strategies.randoms(use_true_random=False), data=strategies.data())
def test_every_trace_of_the_engine_is_read_and_every_changed_one_refused(tmp_path, rng, data):
    tokens, rules = random_case(rng)
    lines = engine_lines(tokens, rules, tmp_path)
    trace = read_engine_trace(tokens, rules, lines)
    assert sum(step.windows_tried for step in trace.steps) == lines.count("lower : ")
    label_lines = sum("+" not in key for key in rules)
    changed = mutated(
        lines, label_lines, lambda options: data.draw(strategies.sampled_from(options))
    )
    hypothesis.assume(changed is not None)
    with pytest.raises(TraceFormatError):
        read_engine_trace(tokens, rules, changed)


def test_page_from_given_lines_equals_page_from_a_run_made_here(tmp_path):
    lines = engine_lines(TOKENS, RULES, tmp_path)
    from_lines = trace_html(TOKENS, RULES, lines)
    assert from_lines == trace_html(TOKENS, RULES, lines.encode("utf-8"))
    assert from_lines == trace_html(TOKENS, RULES)


def test_page_data_holds_each_string_once_and_the_windows_as_numbers():
    tokens = ["x", "x", "x", "x"]
    rules = {"x": "a+b", "a+b": "Q"}
    data = data_block(trace_html(tokens, rules, source="x.txt"))
    assert data == {
        "maxPattern": 2,
        "labels": ["", "a+b"],
        "keys": ["a+b"],
        "printed": ['"a+b"'],
        "names": ["Q"],
        "texts": [
            {
                "source": "x.txt",
                "tokens": tokens,
                "labels": [1, 1, 1, 1],
                "steps": [
                    {"n": 4, "tried": 4, "w": [0, 1, 0, 2, 3, 0]},
                    {"n": 2, "tried": 2, "w": []},
                ],
            }
        ],
    }


HOSTILE = [
    "<script>alert(1)</script>",
    '"onload=alert(1)',
    "</script><b>x",
    "<!--",
    "&amp;",
    "\u2028",
]


def test_hostile_texts_stay_data_inside_the_page():
    pair = f"{HOSTILE[1]}+{HOSTILE[1]}"
    rules = {HOSTILE[0]: HOSTILE[1], pair: HOSTILE[2], "a+b+c": "<i>"}
    page = trace_html(HOSTILE + [HOSTILE[0]] * 2, rules, title="</title><script>x</script>")
    data_start = page.index('<script type="application/json"')
    data_end = page.index("</script>", data_start)
    data_text = page[data_start:data_end].split(">", 1)[1]
    # Nothing in the data can end its element or open markup, and no text
    # reaches the rest of the page but the escaped title.
    assert not set("<>&\u2028") & set(data_text)
    outside = page[:data_start] + page[data_end:]
    assert not [text for text in HOSTILE if text in outside]
    assert outside.lower().count("<script") == 1
    assert "<title>&lt;/title&gt;&lt;script&gt;x&lt;/script&gt;</title>" in page
    data = json.loads(data_text)
    assert data["texts"][0]["tokens"] == HOSTILE + [HOSTILE[0]] * 2
    assert data["labels"] == ["", HOSTILE[1]]
    assert data["keys"] == [pair]
    assert data["texts"][0]["steps"][0]["w"] == [6, 8, 0]


class SrcdocReader(html.parser.HTMLParser):
    def handle_starttag(self, tag, attrs):
        self.found = (tag, dict(attrs))


def test_notebook_form_is_a_sandboxed_frame_holding_the_page():
    view = trace_view(["<b>"], {"<b>": '"'}, title="A & B")
    reader = SrcdocReader()
    reader.feed(view._repr_html_())
    tag, attributes = reader.found
    assert tag == "iframe"
    assert attributes["sandbox"] == "allow-scripts"
    assert attributes["title"] == "A & B"
    assert attributes["srcdoc"] == view.to_html()


def test_several_texts_share_one_page():
    view = TraceView(RULES).add_text(TOKENS, source="a.txt").add_text(["chat"], source="b.txt")
    data = data_block(view.to_html())
    assert [text["source"] for text in data["texts"]] == ["a.txt", "b.txt"]
    assert [text["tokens"] for text in data["texts"]] == [TOKENS, ["chat"]]


@pytest.mark.parametrize(
    ("tokens", "rules", "message"),
    [
        ("le chat", RULES, "tokens must be a sequence of str"),
        (["le", 1], RULES, "tokens must be a sequence of str"),
        (TOKENS, {"le": 1}, "rules must map str to str"),
    ],
    ids=["str as tokens", "bad token", "bad rule"],
)
def test_bad_arguments_raise_type_error(tokens, rules, message):
    with pytest.raises(TypeError) as raised:
        trace_html(tokens, rules)
    assert str(raised.value) == message


def test_the_page_is_written_whole_and_keeps_the_mode_of_the_file_it_replaces(tmp_path):
    view = trace_view(TOKENS, RULES)
    target = tmp_path / "trace.html"
    target.write_text("old", encoding="utf-8")
    target.chmod(0o640)
    write_trace_html(target, view)
    assert target.read_text(encoding="utf-8") == view.to_html()
    assert stat.S_IMODE(target.stat().st_mode) == 0o640
    assert sorted(path.name for path in tmp_path.iterdir()) == ["trace.html"]

    with open(tmp_path / "stream.html", "wb") as stream:
        write_trace_html(stream, view)
    assert (tmp_path / "stream.html").read_text(encoding="utf-8") == view.to_html()


def test_a_page_written_to_a_path_is_reported_by_its_name(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    view = trace_view(TOKENS, RULES)
    write_trace_html("-", view)
    assert (tmp_path / "-").read_text(encoding="utf-8") == view.to_html()
    with pytest.raises(OSError) as raised:
        write_trace_html(tmp_path / "absent" / "trace.html", view)
    assert (
        str(raised.value) == f"cannot write {tmp_path}/absent/trace.html: No such file or directory"
    )


def test_a_failed_write_leaves_the_old_file_and_no_temporary_file(tmp_path, monkeypatch):
    target = tmp_path / "trace.html"
    target.write_text("old", encoding="utf-8")

    def failing_replace(source, destination, **folders):
        raise OSError(28, "No space left on device")

    monkeypatch.setattr(os, "replace", failing_replace)
    with pytest.raises(OSError):
        write_trace_html(str(target), trace_view(TOKENS, RULES))
    assert target.read_text(encoding="utf-8") == "old"
    assert sorted(path.name for path in tmp_path.iterdir()) == ["trace.html"]


@pytest.mark.parametrize(
    ("tokens", "rules", "title", "where"),
    [
        (
            ["le", "ch\ud800t"],
            RULES,
            "t",
            "token 2 of text 1 holds a lone surrogate, U+D800, at character 3",
        ),
        (
            TOKENS,
            {**RULES, "dort": "V\udfff"},
            "t",
            "the value of the rule 'dort' holds a lone surrogate, U+DFFF, at character 2",
        ),
        (TOKENS, RULES, "\udc80", "the title holds a lone surrogate, U+DC80, at character 1"),
    ],
    ids=["token", "rule value", "title"],
)
def test_a_text_utf8_cannot_carry_raises_the_documented_error_naming_where(
    tmp_path, tokens, rules, title, where
):
    # The engine's lines from its twin: the module takes no lone surrogate.
    levels, label_lines, step_lines = engine_model.trace(tokens, rules)
    lines = "".join(line + "\n" for line in label_lines + step_lines)
    view = TraceView(rules, title=title).add_text(tokens, lines)
    target = tmp_path / "trace.html"
    target.write_text("old", encoding="utf-8")
    for destination, name in ((target, str(target)), (io.BytesIO(), "the page")):
        with pytest.raises(OSError) as raised:
            write_trace_html(destination, view)
        assert type(raised.value) is OSError
        assert str(raised.value) == f"cannot write {name}: {where}, which UTF-8 cannot encode"
    assert target.read_text(encoding="utf-8") == "old"
    assert sorted(path.name for path in tmp_path.iterdir()) == ["trace.html"]
