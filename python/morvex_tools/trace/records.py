"""What the engine's diagnostic lines would tell, worked out from its match records alone: how
many windows each step tried, and each pattern key as the match list writes it."""

from __future__ import annotations

import tempfile
from collections.abc import Iterable, Sequence
from functools import lru_cache

from morvex_tools import _pipeline
from morvex_tools.analysis.groups import Group
from morvex_tools.conventions import PATTERN_SEPARATOR
from morvex_tools.trace.engine_trace import EngineTrace, MatchedWindow, Step, read_engine_trace

_SIMPLE_ESCAPES = {"\0": "\\0", "\t": "\\t", "\n": "\\n", "\r": "\\r", '"': '\\"', "\\": "\\\\"}
# Below U+0100 the characters the match list writes as code points are fixed by every version
# of Unicode: the controls, the no-break space and the soft hyphen.
_CODE_POINT_ESCAPES = {
    chr(code): f"\\u{{{code:x}}}"
    for code in (*range(0x20), *range(0x7F, 0xA1), 0xAD)
    if chr(code) not in _SIMPLE_ESCAPES
}
_LATIN1_ESCAPES = str.maketrans({**_CODE_POINT_ESCAPES, **_SIMPLE_ESCAPES})


def windows_tried(item_count: int, widest: int, windows: Iterable[tuple[int, int]]) -> int:
    """How many windows the engine tries in a step over `item_count` nodes, given the windows
    that matched in it, as (first, last) positions in text order, and the widest window
    (one label fewer than the longest pattern key).

    From each position the engine tries the widest window first, then narrower ones, and
    gives up on the position at the first window that runs past the level's end. After a
    match it goes on from the node after the window, one label narrower, and every later
    position starts that much further on. Between two matches each position costs `widest`
    windows, or one where the widest already runs past the end: summed here, not walked."""
    if item_count == 0 or widest < 1:
        return 0
    tried = 0
    offset = position = 0
    width = widest  # the next width tried at `position`

    def finish(position: int, width: int, offset: int) -> int:
        """The windows tried at a position from `width` down, with no match there."""
        if width < 1:
            return 0
        return 1 if offset + position + width > item_count else width

    def whole(start: int, stop: int, offset: int) -> int:
        """The windows tried at the positions `start` to `stop` - 1, with no match there."""
        if stop <= start:
            return 0
        full = max(0, min(stop, item_count - widest - offset + 1) - start)
        return full * widest + (stop - start - full)

    for first, last in windows:
        matched = last - first + 1
        at = first - offset
        if at != position:
            tried += finish(position, width, offset)
            tried += whole(position + 1, at, offset)
            position, width = at, widest
        tried += width - matched + 1
        offset += matched
        width = matched - 1
    tried += finish(position, width, offset)
    tried += whole(position + 1, item_count, offset)
    return tried


def quoted_key(key: str) -> str:
    """A pattern key as the engine's match list writes it, quoted and escaped."""
    if key.isascii() and key.isprintable():
        return '"' + key.replace("\\", "\\\\").replace('"', '\\"') + '"'
    if max(key) <= "\xff":
        return '"' + key.translate(_LATIN1_ESCAPES) + '"'
    return _quoted_by_engine(key)


@lru_cache(maxsize=1024)
def _quoted_by_engine(key: str) -> str:
    """Beyond Latin-1, which characters are written as code points depends on the engine's
    own Unicode tables: it is asked, with a text of one token whose label is the key."""
    pieces = key.count(PATTERN_SEPARATOR) + 1
    # The tokens after the first leave the widest windows room to be tried and fail.
    tokens = ["k"] + ["-"] * (pieces - 2)
    rules = {"k": key, key: ""}
    with tempfile.TemporaryFile() as lines:
        _pipeline.run(tokens, rules, trace=lines.fileno(), xml=False)
        lines.seek(0)
        trace = read_engine_trace(tokens, rules, lines.read().decode("utf-8"))
    return trace.printed_keys[key]


def step_sizes(token_count: int, steps: int, groups: Sequence[Group]) -> list[int]:
    """The number of nodes each step scanned: the tokens, then the windows of the step before."""
    sizes = [token_count] + [0] * (steps - 1)
    for group in groups:
        if group.step < steps:
            sizes[group.step] += 1
    return sizes


def engine_trace_of(
    token_count: int,
    steps: int,
    groups: Sequence[Group],
    pattern_keys: Iterable[str],
) -> EngineTrace:
    """The steps the diagnostic lines of a run would tell, from its groups in step order,
    the number of steps it ran and its rules' pattern keys."""
    longest = max((key.count(PATTERN_SEPARATOR) + 1 for key in pattern_keys), default=1)
    sizes = step_sizes(token_count, steps, groups)
    by_step: list[list[MatchedWindow]] = [[] for _ in range(steps)]
    for group in groups:
        by_step[group.step - 1].append(MatchedWindow(group.first, group.last + 1, group.key))
    printed = {key: quoted_key(key) for key in {group.key for group in groups}}
    trace_steps = []
    for number, (size, matches) in enumerate(zip(sizes, by_step, strict=True), 1):
        spans = [(window.lower, window.upper - 1) for window in matches]
        line = "[" + ", ".join(printed[window.key] for window in matches) + "]"
        tried = windows_tried(size, longest - 1, spans)
        trace_steps.append(Step(number, size, tried, tuple(matches), line))
    return EngineTrace(longest, tuple(trace_steps), printed)
