"""The trace as one self-contained HTML page: tokens, labels and, step by step, the windows
that matched, drawn as brackets."""

from __future__ import annotations

import html
import os
import tempfile
from collections.abc import Iterable, Mapping, Sequence
from dataclasses import dataclass
from typing import Any, Protocol

import morvex
from morvex_tools.errors import MorvexError
from morvex_tools.files.places import STANDARD_NAME, locate
from morvex_tools.files.shown_names import shown_name
from morvex_tools.files.standard_streams import ALL_OPEN
from morvex_tools.files.transaction import Transaction
from morvex_tools.trace.diagnostics import diagnostics_into
from morvex_tools.trace.engine_trace import (
    EngineTrace,
    max_pattern_length,
    read_engine_trace,
    split_rules,
)
from morvex_tools.trace.page import page_html

DEFAULT_TITLE = "morvex trace"


class BinaryWriter(Protocol):
    """A binary file object, or anything else that takes bytes to write."""

    def write(self, data: bytes, /) -> object: ...


HtmlTarget = str | os.PathLike[str] | BinaryWriter


@dataclass(frozen=True)
class TracedText:
    """One text: its tokens, where it came from (a file name, or None) and
    what the engine printed for it, read back."""

    source: str | None
    tokens: tuple[str, ...]
    trace: EngineTrace


class TraceView:
    """The trace page of one or more texts run with the same rules. A notebook
    shows it inline; `to_html()` gives the page."""

    def __init__(self, rules: Mapping[str, str], *, title: str = DEFAULT_TITLE) -> None:
        for key, value in rules.items():
            if not isinstance(key, str) or not isinstance(value, str):
                raise TypeError("rules must map str to str")
        self.rules = dict(rules)
        self.title = title
        self.texts: list[TracedText] = []

    def add_text(
        self,
        tokens: Sequence[str],
        diagnostics: str | bytes | None = None,
        *,
        source: str | None = None,
    ) -> TraceView:
        """Adds a text from its tokens and the diagnostic lines that
        `engine(tokens, rules)` printed (str, or UTF-8 bytes); without them, runs
        the engine here with file descriptor 1 captured. Returns the view."""
        token_tuple = tuple(tokens)
        if isinstance(tokens, str) or not all(isinstance(token, str) for token in token_tuple):
            raise TypeError("tokens must be a sequence of str")
        if diagnostics is None:
            diagnostics = captured_engine_lines(token_tuple, self.rules)
        elif isinstance(diagnostics, bytes):
            diagnostics = diagnostics.decode("utf-8")
        trace = read_engine_trace(token_tuple, self.rules, diagnostics)
        self.texts.append(TracedText(source, token_tuple, trace))
        return self

    def to_html(self) -> str:
        return page_html(self.title, page_data(self.rules, self.texts))

    def _repr_html_(self) -> str:
        # A frame keeps the page's script, styles and element ids apart from
        # the notebook's own; without same-origin rights it cannot reach it.
        return (
            '<iframe sandbox="allow-scripts" title="'
            + html.escape(self.title)
            + '" style="width: 100%; height: 36rem; border: 1px solid #ccc" srcdoc="'
            + html.escape(self.to_html())
            + '"></iframe>'
        )


def trace_view(
    tokens: Sequence[str],
    rules: Mapping[str, str],
    diagnostics: str | bytes | None = None,
    *,
    source: str | None = None,
    title: str = DEFAULT_TITLE,
) -> TraceView:
    """The trace view of one text; see `TraceView.add_text`."""
    return TraceView(rules, title=title).add_text(tokens, diagnostics, source=source)


def trace_html(
    tokens: Sequence[str],
    rules: Mapping[str, str],
    diagnostics: str | bytes | None = None,
    *,
    source: str | None = None,
    title: str = DEFAULT_TITLE,
) -> str:
    """The trace page of one text as an HTML document: from the diagnostic
    lines that `engine(tokens, rules)` printed, or, without them, from a run of
    the engine made here with file descriptor 1 captured."""
    return trace_view(tokens, rules, diagnostics, source=source, title=title).to_html()


def write_trace_html(target: HtmlTarget, view: TraceView) -> None:
    """Writes the page of `view` to a binary file object (anything with a
    `write(bytes)`), or to a path as the `morvex` command writes its files: a
    regular file is replaced by a new file made beside it, renamed over it once
    whole; a device or a pipe is written in place. A failure raises OSError with
    a message that names the file; a text that UTF-8 cannot carry (a lone
    surrogate) raises it too, naming where the text holds it, and writes nothing."""
    if not isinstance(target, (str, os.PathLike)):
        target.write(_page_bytes(view, "the page"))
        return
    path = os.fspath(target)
    page = _page_bytes(view, shown_name(path))
    # "-" names a file here, not standard output as on the command line.
    place = locate(path if path != STANDARD_NAME else os.path.join(os.curdir, path), 1)
    try:
        with Transaction(ALL_OPEN, take_signals=False) as transaction:
            transaction.open(place).write(page)
            transaction.commit()
    except MorvexError as error:
        raise OSError(str(error)) from None


def _page_bytes(view: TraceView, name: str) -> bytes:
    page = view.to_html()
    try:
        return page.encode("utf-8")
    except UnicodeEncodeError:
        raise OSError(f"cannot write {name}: {_lone_surrogate(view)}") from None


def _lone_surrogate(view: TraceView) -> str:
    """Where the first string of `view` that UTF-8 cannot carry holds its lone
    surrogate, as a message says it."""
    places: list[tuple[str, str]] = [("the title", view.title)]
    for key, value in view.rules.items():
        places += [(f"the rule key {key!r}", key), (f"the value of the rule {key!r}", value)]
    for number, text in enumerate(view.texts, 1):
        if text.source is not None:
            places.append((f"the source of text {number}", text.source))
        places += [
            (f"token {position} of text {number}", token)
            for position, token in enumerate(text.tokens, 1)
        ]
    for where, string in places:
        for position, character in enumerate(string, 1):
            if "\ud800" <= character <= "\udfff":
                return (
                    f"{where} holds a lone surrogate, U+{ord(character):04X}, at character "
                    f"{position}, which UTF-8 cannot encode"
                )
    return "the page holds a lone surrogate, which UTF-8 cannot encode"


def captured_engine_lines(tokens: Sequence[str], rules: Mapping[str, str]) -> str:
    with tempfile.TemporaryFile() as capture:
        with diagnostics_into(capture):
            morvex.engine(tokens, dict(rules))
        capture.seek(0)
        return capture.read().decode("utf-8")


def page_data(rules: Mapping[str, str], texts: Iterable[TracedText]) -> dict[str, Any]:
    """What the page's script reads: strings once each in tables (labels, keys),
    numbers elsewhere; per step the matched windows as flat (lower, upper, key)
    triples."""
    label_rules, pattern_keys = split_rules(rules)
    labels: dict[str, int] = {"": 0}
    keys: dict[str, int] = {}
    printed: list[str] = []
    text_data = []
    for text in texts:
        token_labels = []
        for token in text.tokens:
            label = label_rules.get(token, "")
            token_labels.append(labels.setdefault(label, len(labels)))
        steps = []
        for step in text.trace.steps:
            windows: list[int] = []
            for window in step.matches:
                if window.key not in keys:
                    keys[window.key] = len(keys)
                    printed.append(text.trace.printed_keys[window.key])
                windows += (window.lower, window.upper, keys[window.key])
            steps.append({"n": step.item_count, "tried": step.windows_tried, "w": windows})
        text_data.append(
            {"source": text.source, "tokens": text.tokens, "labels": token_labels, "steps": steps}
        )
    return {
        "maxPattern": max_pattern_length(pattern_keys),
        "labels": list(labels),
        "keys": list(keys),
        "printed": printed,
        "values": [rules[key] for key in keys],
        "texts": text_data,
    }
