"""The concordance (keyword in context) of a pattern: each step-1 group of a name or key with
the tokens around it."""

from __future__ import annotations

import multiprocessing
import os
import signal
import unicodedata
from collections import deque
from collections.abc import Iterable, Iterator, Mapping
from concurrent.futures import Future, ProcessPoolExecutor
from concurrent.futures.process import BrokenProcessPool
from dataclasses import dataclass
from os import PathLike
from typing import TextIO

from morvex_tools.analysis.groups import Analysis, Rules, analyse_files
from morvex_tools.errors import InternalFailure

TSV_COLUMNS = ("source", "first", "last", "key", "name", "left", "group", "right")
_TSV_ESCAPES = str.maketrans({"\\": "\\\\", "\t": "\\t", "\n": "\\n", "\r": "\\r"})


@dataclass(frozen=True)
class ConcordanceLine:
    """A step-1 group (tokens `first` to `last` of the text `source`) with up to `width` tokens
    of context on each side, as tuples of tokens."""

    source: str | None
    first: int
    last: int
    key: str
    name: str
    left: tuple[str, ...]
    group: tuple[str, ...]
    right: tuple[str, ...]


def concordance(
    analyses: Iterable[Analysis], pattern: str | Iterable[str], *, width: int = 5
) -> Iterator[ConcordanceLine]:
    """The step-1 groups whose name or key is `pattern` (or one of several), text by text in
    text order, each with `width` tokens of context on each side (fewer at a text's ends)."""
    if width < 0:
        raise ValueError(f"width must be 0 or more, not {width}")
    wanted = {pattern} if isinstance(pattern, str) else set(pattern)
    for analysis in analyses:
        tokens = analysis.tokens
        for group in analysis.step_groups(1):
            if group.name in wanted or group.key in wanted:
                yield ConcordanceLine(
                    analysis.source,
                    group.first,
                    group.last,
                    group.key,
                    group.name,
                    tokens[max(0, group.first - width) : group.first],
                    tokens[group.first : group.last + 1],
                    tokens[group.last + 1 : group.last + 1 + width],
                )


def write_concordance_tsv(
    lines: Iterable[ConcordanceLine], file: TextIO, *, header: bool = True
) -> None:
    """Writes the lines as tab-separated values, the columns of `TSV_COLUMNS`, the tokens of
    the contexts and the group joined by spaces. A tab, a line feed, a carriage return or a
    backslash in a field is written as in Python (`\\t`, `\\n`, `\\r`, `\\\\`)."""
    file.writelines(tsv_lines(lines, header=header))


def tsv_lines(lines: Iterable[ConcordanceLine], *, header: bool = True) -> Iterator[str]:
    """The lines as `write_concordance_tsv` writes them, one str per line."""
    if header:
        yield "\t".join(TSV_COLUMNS) + "\n"
    for line in lines:
        fields = (
            line.source or "",
            str(line.first),
            str(line.last),
            line.key,
            line.name,
            " ".join(line.left),
            " ".join(line.group),
            " ".join(line.right),
        )
        yield "\t".join(field.translate(_TSV_ESCAPES) for field in fields) + "\n"


def concordance_of_files(
    paths: Iterable[str | PathLike[str]],
    rules: Rules,
    pattern: str | Iterable[str],
    *,
    width: int = 5,
    jobs: int = 1,
    start_method: str = "forkserver",
) -> Iterator[ConcordanceLine]:
    """The concordance of UTF-8 text files, in the order of `paths`, each named by its path.
    `jobs` worker processes (0: one per core) analyse files at once, started by
    `start_method`: a script that uses them needs the `if __name__ == "__main__":` guard.
    A file that cannot be read or is not UTF-8 raises `Refused` or `TextFileError` naming it."""
    if width < 0:
        raise ValueError(f"width must be 0 or more, not {width}")
    if jobs < 0:
        raise ValueError(f"jobs must be 0 (every core) or more, not {jobs}")
    if isinstance(paths, (str, bytes, PathLike)):
        raise TypeError("concordance_of_files: paths must be a list of file names")
    rule_map = dict(rules.items() if isinstance(rules, Mapping) else rules)
    wanted = frozenset([pattern] if isinstance(pattern, str) else pattern)
    if jobs == 1:
        for analysis in analyse_files(paths, rule_map):
            yield from concordance([analysis], wanted, width=width)
        return
    workers = jobs or _cores()
    pool = ProcessPoolExecutor(
        workers, multiprocessing.get_context(start_method), initializer=_leave_ctrl_c_to_parent
    )
    try:
        # A few files ahead of the one whose lines are given: bounded, in order.
        pending: deque[tuple[str, Future[list[ConcordanceLine]]]] = deque()
        for path in paths:
            name = os.fsdecode(path)
            pending.append((name, pool.submit(_file_lines, name, rule_map, wanted, width)))
            if len(pending) > 2 * workers:
                yield from _lines_of(*pending.popleft())
        while pending:
            yield from _lines_of(*pending.popleft())
    finally:
        pool.shutdown(wait=True, cancel_futures=True)


def _cores() -> int:
    if hasattr(os, "sched_getaffinity"):
        return len(os.sched_getaffinity(0))
    return os.cpu_count() or 1


def _leave_ctrl_c_to_parent() -> None:
    signal.signal(signal.SIGINT, signal.SIG_IGN)


def _file_lines(
    path: str, rules: dict[str, str], wanted: frozenset[str], width: int
) -> list[ConcordanceLine]:
    return list(concordance(analyse_files([path], rules), wanted, width=width))


def _lines_of(name: str, future: Future[list[ConcordanceLine]]) -> list[ConcordanceLine]:
    try:
        return future.result()
    except BrokenProcessPool:
        raise InternalFailure(f"a worker process ended while analysing {name}", name) from None


def aligned_concordance(lines: Iterable[ConcordanceLine]) -> list[str]:
    """The lines for a terminal: where the group is, the left context flush right, the group
    between brackets, the right context, with the groups in one column (measured in the
    columns a terminal gives each character)."""
    rows = [
        (
            f"{line.source}:{line.first}" if line.source else str(line.first),
            " ".join(line.left),
            f"[{' '.join(line.group)}]",
            " ".join(line.right),
        )
        for line in lines
    ]
    place_width = max((_columns(place) for place, *_ in rows), default=0)
    left_width = max((_columns(left) for _, left, *_ in rows), default=0)
    return [
        f"{_pad(place, place_width)}  {_pad(left, left_width, right=True)} {group} {right}".rstrip()
        for place, left, group, right in rows
    ]


def _columns(text: str) -> int:
    return sum(
        0
        if unicodedata.combining(character) or unicodedata.category(character) == "Cf"
        else 2
        if unicodedata.east_asian_width(character) in "WF"
        else 1
        for character in text
    )


def _pad(text: str, width: int, *, right: bool = False) -> str:
    padding = " " * (width - _columns(text))
    return padding + text if right else text + padding
