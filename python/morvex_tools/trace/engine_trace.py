"""The engine's diagnostic lines read back into its steps and the windows that matched."""

from __future__ import annotations

import re
from collections import Counter
from collections.abc import Mapping, Sequence
from dataclasses import dataclass

from morvex_tools.conventions import PATTERN_SEPARATOR

NUMBER = "(0|[1-9][0-9]*)"
BOUNDS_LINE = re.compile(f"lower : {NUMBER} ; upper : {NUMBER} ; len : {NUMBER}\n")
EXPORT_LINE = re.compile(f"lvl : {NUMBER} ; i : {NUMBER}\n")
MATCH_ENTRY = re.compile(r'"((?:[^"\\]|\\.)*)"')
MATCH_ESCAPE = re.compile(r"\\(u\{([0-9a-f]{1,6})\}|.)")
SIMPLE_ESCAPES = {"0": "\0", "t": "\t", "n": "\n", "r": "\r", '"': '"', "\\": "\\"}


class TraceFormatError(ValueError):
    """Diagnostic lines that the engine cannot have printed for these tokens and rules."""


@dataclass(frozen=True)
class MatchedWindow:
    """A window whose labels, joined with "+", are a pattern key: positions
    `lower` up to and excluding `upper` of the level the step scanned."""

    lower: int
    upper: int
    key: str


@dataclass(frozen=True)
class Step:
    """One step of the engine: the level it scanned (`number` - 1) had
    `item_count` nodes; it tried `windows_tried` windows (one bounds line each)."""

    number: int
    item_count: int
    windows_tried: int
    matches: tuple[MatchedWindow, ...]
    match_list_line: str


@dataclass(frozen=True)
class EngineTrace:
    """What one call of the engine printed, read back: its steps in order and,
    for each key in a match list, the entry as it was written there."""

    max_pattern_length: int
    steps: tuple[Step, ...]
    printed_keys: Mapping[str, str]


def bounds_line(lower: int, upper: int, n: int) -> str:
    return f"lower : {lower} ; upper : {upper} ; len : {n}\n"


def split_rules(rules: Mapping[str, str]) -> tuple[dict[str, str], set[str]]:
    """The label rules (keys without "+") and the pattern keys (keys with "+")."""
    label_rules = {key: value for key, value in rules.items() if PATTERN_SEPARATOR not in key}
    return label_rules, {key for key in rules if PATTERN_SEPARATOR in key}


def max_pattern_length(pattern_keys: set[str]) -> int:
    return max((key.count(PATTERN_SEPARATOR) + 1 for key in pattern_keys), default=1)


def read_engine_trace(
    tokens: Sequence[str], rules: Mapping[str, str], diagnostics: str
) -> EngineTrace:
    """Reads the lines one call `engine(tokens, rules)` printed. Each bounds line
    must be the one the engine prints next, and each window line must hold the
    labels the rules give, so lines from other tokens or rules, or lines the
    engine cannot have printed in that order, raise TraceFormatError.
    The export's lines (`to_xml`) may follow the engine's and are ignored."""
    return TraceReader(tokens, rules, diagnostics).read()


class TraceReader:
    def __init__(self, tokens: Sequence[str], rules: Mapping[str, str], text: str) -> None:
        self.label_rules, self.pattern_keys = split_rules(rules)
        self.tokens = tokens
        self.text = text
        self.max_pattern_length = max_pattern_length(self.pattern_keys)
        self.pos = 0
        self.printed_keys: dict[str, str] = {}

    def read(self) -> EngineTrace:
        self.skip_label_rule_lines()
        labels = [self.label_rules.get(token, "") for token in self.tokens]
        steps: list[Step] = []
        while True:
            step = self.read_step(len(steps) + 1, labels)
            steps.append(step)
            if len(step.matches) < 2:
                break
            labels = [self.label_rules.get(window.key, "") for window in step.matches]
        self.skip_export_lines()
        return EngineTrace(self.max_pattern_length, tuple(steps), self.printed_keys)

    def fail(self, expected: str) -> TraceFormatError:
        line_number = self.text.count("\n", 0, self.pos) + 1
        end = self.text.find("\n", self.pos)
        found = self.text[self.pos : len(self.text) if end < 0 else end]
        return TraceFormatError(
            f"diagnostic line {line_number}: expected {expected}, found {found!r}"
        )

    def skip_label_rule_lines(self) -> None:
        """One line per label rule, in an order that changes from run to run:
        the lines are compared as a multiset."""
        expected = [f"{key} : {value}\n" for key, value in self.label_rules.items()]
        length = sum(map(len, expected))
        block = self.text[:length]
        if Counter(block.split("\n")) != Counter("".join(expected).split("\n")):
            raise self.fail(f"the {len(expected)} label-rule lines of these rules")
        self.pos = length

    def read_step(self, number: int, labels: list[str]) -> Step:
        """Reads one step, window by window in the one order the engine tries
        them: from each position, the widest window first, then narrower ones;
        after a match, the next window starts right after the matched one. Any
        other bounds line (a window twice, out of order, one missing or too
        many) is refused."""
        n = len(labels)
        matches: list[MatchedWindow] = []
        tried = offset = 0
        for position in range(n):
            span = self.max_pattern_length
            while span >= 2:
                lower = offset + position
                upper = lower + span - 1
                self.read_bounds_line(number, lower, upper, n)
                tried += 1
                if upper > n:
                    break
                window = PATTERN_SEPARATOR.join(labels[lower:upper])
                self.read_window_line(window, lower, upper)
                span -= 1
                if window in self.pattern_keys:
                    matches.append(MatchedWindow(lower, upper, window))
                    offset += span
        line = self.read_match_list([window.key for window in matches], number)
        return Step(number, n, tried, tuple(matches), line)

    def read_bounds_line(self, number: int, lower: int, upper: int, n: int) -> None:
        bounds = BOUNDS_LINE.match(self.text, self.pos)
        if bounds is not None:
            found_lower, found_upper, length = map(int, bounds.groups())
            if length != n:
                raise self.fail(f"a bounds line with len : {n} (step {number})")
            if found_lower >= found_upper:
                raise self.fail("a bounds line with lower below upper")
        if bounds is None or bounds.group(0) != bounds_line(lower, upper, n):
            raise self.fail(
                f"the bounds line {bounds_line(lower, upper, n)[:-1]!r} (step {number})"
            )
        self.pos = bounds.end()

    def read_window_line(self, window: str, lower: int, upper: int) -> None:
        if not self.text.startswith(window, self.pos) or not self.text.startswith(
            "\n", self.pos + len(window)
        ):
            raise self.fail(f"the window line {window!r} (labels {lower} to {upper - 1})")
        self.pos += len(window) + 1

    def read_match_list(self, keys: list[str], number: int) -> str:
        end = self.text.find("\n", self.pos)
        line = self.text[self.pos : end]
        entries = parse_match_list(line) if end >= 0 else None
        if entries is None:
            raise self.fail(f"the match list of step {number}")
        if [key for key, _ in entries] != keys:
            raise self.fail(f"the match list of the windows that matched in step {number}")
        self.printed_keys.update(entries)
        self.pos = end + 1
        return line

    def skip_export_lines(self) -> None:
        while self.pos < len(self.text):
            line = EXPORT_LINE.match(self.text, self.pos)
            if line is None:
                raise self.fail("the end of the engine's lines")
            self.pos = line.end()


def parse_match_list(line: str) -> list[tuple[str, str]] | None:
    """The entries of a match-list line as (key, entry as written), or None
    when the line is not a match list."""
    if not (line.startswith("[") and line.endswith("]")):
        return None
    body, pos = line[1:-1], 0
    entries: list[tuple[str, str]] = []
    while pos < len(body):
        if entries:
            if not body.startswith(", ", pos):
                return None
            pos += 2
        entry = MATCH_ENTRY.match(body, pos)
        if entry is None:
            return None
        key = unescape_entry(entry.group(1))
        if key is None:
            return None
        entries.append((key, entry.group(0)))
        pos = entry.end()
    return entries


def unescape_entry(quoted: str) -> str | None:
    unknown = False

    def replace(escape: re.Match[str]) -> str:
        nonlocal unknown
        if escape.group(2) is not None:
            code = int(escape.group(2), 16)
            if code <= 0x10FFFF:
                return chr(code)
        elif escape.group(1) in SIMPLE_ESCAPES:
            return SIMPLE_ESCAPES[escape.group(1)]
        unknown = True
        return ""

    key = MATCH_ESCAPE.sub(replace, quoted)
    return None if unknown else key
