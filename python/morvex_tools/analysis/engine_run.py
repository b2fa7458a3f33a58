"""Where the groups come from: one run of the engine, as the windows that matched.

A text goes through the pipeline module, which keeps the run native (`run_natively`) and
formats no diagnostic line. Tokens given as such, and a text that the pipeline refuses (one
holding a character XML cannot carry, which `tokenize` takes), go through `morvex.engine` with
file descriptor 1 sent into a temporary file, and its diagnostic lines are read back with the
trace's reader into an `EngineRun` (`run_engine`).
"""

from __future__ import annotations

import tempfile
import threading
from collections.abc import Mapping, Sequence
from dataclasses import dataclass

import morvex
from morvex_tools import _pipeline
from morvex_tools.trace.diagnostics import diagnostics_into
from morvex_tools.trace.engine_trace import read_engine_trace

# File descriptor 1 belongs to the whole process: two runs at once would mix their lines.
_DESCRIPTOR_1 = threading.Lock()


@dataclass(frozen=True)
class EngineRun:
    """What one run of the engine did: the tokens it was given, the windows that matched as
    (step, first, last, key) with `first` and `last` inclusive positions in the level that step
    scanned (step 1 scans the tokens), and how many steps it ran (its last step may find none)."""

    tokens: list[str]
    matches: list[tuple[int, int, int, str]]
    steps: int


def run_natively(text: str, rules: dict[str, str]) -> _pipeline.Result | None:
    """The pipeline's run of `text` with `rules`, its analysis kept native and nothing
    printed; None when the pipeline refuses the text."""
    try:
        return _pipeline.run(text, rules, xml=False, analysis=True)
    except _pipeline.TextError:
        return None


def run_engine(text_or_tokens: str | Sequence[str], rules: Mapping[str, str]) -> EngineRun:
    """Tokenizes a str (or takes a sequence of tokens) and runs the engine over it with `rules`
    through `morvex.engine`, its lines read back, printing nothing."""
    rules = dict(rules)
    if isinstance(text_or_tokens, str):
        tokens = morvex.tokenize(text_or_tokens)
    else:
        tokens = list(text_or_tokens)
    with tempfile.TemporaryFile() as lines:
        with _DESCRIPTOR_1, diagnostics_into(lines.fileno()):
            morvex.engine(tokens, rules)
        lines.seek(0)
        text = lines.read().decode("utf-8")
    return engine_run_from_lines(tokens, rules, text)


def engine_run_from_lines(tokens: list[str], rules: Mapping[str, str], lines: str) -> EngineRun:
    """The run that the diagnostic lines of one `engine(tokens, rules)` call (and of the
    export of its tree, which are passed over) tell."""
    trace = read_engine_trace(tokens, rules, lines)
    matches = [
        (step.number, window.lower, window.upper - 1, window.key)
        for step in trace.steps
        for window in step.matches
    ]
    return EngineRun(tokens, matches, len(trace.steps))
