"""Where the groups come from: one run of the engine, read back as the windows that matched.

Everything else in the analysis reads an `EngineRun`; only `run_engine` knows how it is made.
Today it runs `morvex.engine` with file descriptor 1 sent into a temporary file and reads the
diagnostic lines back exactly: the label-rule lines, then per step a bounds line for every window
tried, the window's joined labels after each bound that fits the level, and the step's match list.
"""

from __future__ import annotations

import contextlib
import os
import re
import sys
import tempfile
import threading
from collections import Counter
from collections.abc import Iterator, Mapping, Sequence
from dataclasses import dataclass

import morvex

SEPARATOR = "+"

_BOUNDS_LINE = re.compile(
    r"lower : (0|[1-9][0-9]*) ; upper : (0|[1-9][0-9]*) ; len : (0|[1-9][0-9]*)\n"
)

# File descriptor 1 belongs to the whole process: two runs at once would mix their lines.
_DESCRIPTOR_1 = threading.Lock()


class EngineLinesError(RuntimeError):
    """The engine's lines do not read back as a run over these tokens and rules."""


@dataclass(frozen=True)
class EngineRun:
    """What one run of the engine did: the tokens it was given, the windows that matched as
    (step, first, last, key) with `first` and `last` inclusive positions in the level that step
    scanned (step 1 scans the tokens), and how many steps it ran (its last step may find none)."""

    tokens: list[str]
    matches: list[tuple[int, int, int, str]]
    steps: int


def run_engine(text_or_tokens: str | Sequence[str], rules: Mapping[str, str]) -> EngineRun:
    """Tokenizes a str (or takes a sequence of tokens) and runs the engine over it with `rules`,
    printing nothing."""
    tokens = (
        morvex.tokenize(text_or_tokens) if isinstance(text_or_tokens, str) else list(text_or_tokens)
    )
    rules = dict(rules)
    with tempfile.TemporaryFile() as lines:
        with _DESCRIPTOR_1, _descriptor_1_into(lines.fileno()):
            morvex.engine(tokens, rules)
        lines.seek(0)
        text = lines.read().decode("utf-8")
    matches, steps = read_engine_lines(text, tokens, rules)
    return EngineRun(tokens, matches, steps)


@contextlib.contextmanager
def _descriptor_1_into(fd: int) -> Iterator[None]:
    if sys.stdout is not None:
        sys.stdout.flush()
    try:
        saved: int | None = os.dup(1)
    except OSError:
        # A daemon or a service may run with descriptor 1 closed: it is closed again after.
        saved = None
    try:
        os.dup2(fd, 1)
        yield
    finally:
        if saved is None:
            os.close(1)
        else:
            os.dup2(saved, 1)
            os.close(saved)


def read_engine_lines(
    text: str, tokens: Sequence[str], rules: Mapping[str, str]
) -> tuple[list[tuple[int, int, int, str]], int]:
    """The matches and the step count that the lines of one `engine(tokens, rules)` call tell.

    Each window line is compared with the labels the rules give, and is skipped by its known
    length, so a label holding a line feed or looking like a bounds line reads back right."""
    label_rules = {key: value for key, value in rules.items() if SEPARATOR not in key}
    pattern_keys = {key for key in rules if SEPARATOR in key}
    pos = _skip_label_rule_lines(text, label_rules)
    labels = [label_rules.get(token, "") for token in tokens]
    matches: list[tuple[int, int, int, str]] = []
    step = 0
    while True:
        step += 1
        n = len(labels)
        found: list[str] = []
        while (bounds := _BOUNDS_LINE.match(text, pos)) is not None:
            lower, upper, length = map(int, bounds.groups())
            if length != n or lower >= upper:
                raise _unreadable(text, pos, f"a bounds line of step {step} over {n} labels")
            pos = bounds.end()
            if upper > n:
                continue
            window = SEPARATOR.join(labels[lower:upper])
            end = pos + len(window)
            if text[pos:end] != window or text[end : end + 1] != "\n":
                raise _unreadable(text, pos, f"the window line {window!r}")
            pos = end + 1
            if window in pattern_keys:
                matches.append((step, lower, upper - 1, window))
                found.append(window)
        end = text.find("\n", pos)
        line = text[pos:end]
        if (
            end < 0
            or not line.startswith("[")
            or not line.endswith("]")
            or (line == "[]") != (not found)
        ):
            raise _unreadable(text, pos, f"the match list of step {step}")
        pos = end + 1
        if len(found) < 2:
            break
        labels = [label_rules.get(key, "") for key in found]
    if pos != len(text):
        raise _unreadable(text, pos, "the end of the engine's lines")
    return matches, step


def _skip_label_rule_lines(text: str, label_rules: Mapping[str, str]) -> int:
    """The label rules' lines come first, in an order that changes from run to run."""
    expected = "".join(f"{key} : {value}\n" for key, value in label_rules.items())
    block = text[: len(expected)]
    if Counter(block.split("\n")) != Counter(expected.split("\n")):
        raise _unreadable(text, 0, f"the {len(label_rules)} label-rule lines")
    return len(expected)


def _unreadable(text: str, pos: int, expected: str) -> EngineLinesError:
    line = text.count("\n", 0, pos) + 1
    end = text.find("\n", pos)
    found = text[pos : end if end >= 0 else len(text)]
    return EngineLinesError(f"engine line {line}: expected {expected}, found {found[:80]!r}")
