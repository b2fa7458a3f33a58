"""The trace as one self-contained HTML page: tokens, labels and, step by step, the windows
that matched, drawn as brackets."""

from __future__ import annotations

import html
import os
from collections.abc import Iterable, Mapping, Sequence, Set
from itertools import repeat
from typing import Any, Protocol

from morvex_tools import _pipeline
from morvex_tools.analysis.engine_run import EngineRun
from morvex_tools.analysis.groups import Analysis, analysis_of_run
from morvex_tools.errors import MorvexError
from morvex_tools.files.places import STANDARD_NAME, locate
from morvex_tools.files.shown_names import shown_name
from morvex_tools.files.standard_streams import ALL_OPEN
from morvex_tools.files.transaction import Transaction
from morvex_tools.trace.engine_trace import (
    EngineTrace,
    max_pattern_length,
    read_engine_trace,
    split_rules,
)
from morvex_tools.trace.page import page_html
from morvex_tools.trace.records import engine_trace_of, quoted_key, windows_tried

DEFAULT_TITLE = "morvex trace"


class BinaryWriter(Protocol):
    """A binary file object, or anything else that takes bytes to write."""

    def write(self, data: bytes, /) -> object: ...


HtmlTarget = str | os.PathLike[str] | BinaryWriter


class TracedText:
    """One text: where it came from (a file name, or None), its tokens, what the engine
    found in them as `analyse` gives it (`analysis`: the labels, and the groups named by
    their rules), and its steps as the diagnostic lines tell them (`trace`: read from the
    lines given, or worked out from the groups when first asked for)."""

    def __init__(
        self, analysis: Analysis, pattern_keys: Set[str], trace: EngineTrace | None = None
    ) -> None:
        self.analysis = analysis
        self._pattern_keys = pattern_keys
        self._trace = trace

    @property
    def source(self) -> str | None:
        return self.analysis.source

    @property
    def tokens(self) -> tuple[str, ...]:
        return self.analysis.tokens

    @property
    def trace(self) -> EngineTrace:
        if self._trace is None:
            analysis = self.analysis
            self._trace = engine_trace_of(
                len(analysis.tokens), analysis.steps, analysis.groups, self._pattern_keys
            )
        return self._trace

    def printed_key(self, key: str) -> str:
        """A key of this text's groups as the engine's match list writes it."""
        if self._trace is not None:
            return self._trace.printed_keys[key]
        return quoted_key(key)


class TraceView:
    """The trace page of one or more texts run with the same rules. A notebook
    shows it inline; `to_html()` gives the page."""

    def __init__(self, rules: Mapping[str, str], *, title: str = DEFAULT_TITLE) -> None:
        for key, value in rules.items():
            if not isinstance(key, str) or not isinstance(value, str):
                raise TypeError("rules must map str to str")
        self.rules = dict(rules)
        self._pattern_keys = split_rules(self.rules)[1]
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
        the engine here through the pipeline module, which lists the windows that
        matched and formats no line (nothing reaches file descriptor 1). Returns
        the view."""
        token_list = list(tokens)
        if isinstance(tokens, str) or not all(map(isinstance, token_list, repeat(str))):
            raise TypeError("tokens must be a sequence of str")
        if diagnostics is None:
            result = _pipeline.run(token_list, self.rules, matches=True, xml=False)
            assert result.matches is not None
            # The tree's levels: the tokens' and one per step.
            run = EngineRun(token_list, result.matches, result.levels - 1)
            self.add_run(run, source)
            return self
        if isinstance(diagnostics, bytes):
            diagnostics = diagnostics.decode("utf-8")
        trace = read_engine_trace(token_list, self.rules, diagnostics)
        matches = [
            (step.number, window.lower, window.upper - 1, window.key)
            for step in trace.steps
            for window in step.matches
        ]
        run = EngineRun(token_list, matches, len(trace.steps))
        analysis = analysis_of_run(run, self.rules, source)
        self.texts.append(TracedText(analysis, self._pattern_keys, trace))
        return self

    def add_run(self, run: EngineRun, source: str | None) -> None:
        """Adds a text from one run of the engine with this view's rules."""
        analysis = analysis_of_run(run, self.rules, source)
        self.texts.append(TracedText(analysis, self._pattern_keys))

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
    lines that `engine(tokens, rules)` printed, or, without them, from the
    windows that matched in a run of the engine made here, which writes nothing
    to file descriptor 1."""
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


def page_data(rules: Mapping[str, str], texts: Iterable[TracedText]) -> dict[str, Any]:
    """What the page's script reads: strings once each in tables (labels, keys and their
    names), numbers elsewhere; per step the groups as flat (lower, upper, key) triples,
    `upper` past the group's last node."""
    _, pattern_keys = split_rules(rules)
    widest = max_pattern_length(pattern_keys) - 1
    labels: dict[str, int] = {"": 0}
    keys: dict[str, int] = {}
    printed: list[str] = []
    text_data = []
    for text in texts:
        analysis = text.analysis
        # A token without a label shows the empty one, as the engine sees it.
        index: dict[str | None, int] = {None: 0}
        for label in dict.fromkeys(analysis.labels):
            if label is not None:
                index[label] = labels.setdefault(label, len(labels))
        token_labels = list(map(index.__getitem__, analysis.labels))
        by_step: list[list[int]] = [[] for _ in range(analysis.steps)]
        for step, first, last, key, _ in analysis.groups:
            if key not in keys:
                keys[key] = len(keys)
                printed.append(text.printed_key(key))
            by_step[step - 1] += (first, last + 1, keys[key])
        steps = []
        size = len(analysis.tokens)
        for windows in by_step:
            spans = zip(windows[0::3], windows[1::3], strict=True)
            tried = windows_tried(size, widest, ((lower, upper - 1) for lower, upper in spans))
            steps.append({"n": size, "tried": tried, "w": windows})
            size = len(windows) // 3
        text_data.append(
            {
                "source": analysis.source,
                "tokens": analysis.tokens,
                "labels": token_labels,
                "steps": steps,
            }
        )
    return {
        "maxPattern": widest + 1,
        "labels": list(labels),
        "keys": list(keys),
        "printed": printed,
        "names": [rules[key] for key in keys],
        "texts": text_data,
    }
