"""Where a run reads and writes: every name located, the files of each input in the
output folders named, and a run that would lose data refused, all before anything
is read."""

from __future__ import annotations

import os
import stat
from collections.abc import Mapping, Sequence
from dataclasses import dataclass

from morvex_cli.names import shown_name
from morvex_cli.output_names import DOCUMENT_SUFFIX, TRACE_SUFFIX, unique_names
from morvex_cli.places import STANDARD_NAME, Place, Role, locate, refuse_shared_files

# How every document the command writes ends: the export's closing tag and a line feed.
DOCUMENT_END = b"</test>\n"


@dataclass(frozen=True)
class Plan:
    """The places of a run: the rules file (None for rules given as a mapping), the
    inputs, the run's own output and trace (None when they go to folders), its
    HTML page (None without), and the document and trace files of each input in
    the output folders (None without)."""

    rules: Place | None
    inputs: list[Place]
    output: Place | None
    trace: Place | None
    html: Place | None
    documents: list[str] | None
    traces: list[str] | None


def _described(role: str, place: Place, standard: str) -> Role:
    if place.spelling == STANDARD_NAME:
        return Role(standard, place)
    return Role(f"the {role} {shown_name(place.spelling)}", place)


def _in_folder(folder: str | None, names: list[str], suffix: str) -> list[str] | None:
    if folder is None:
        return None
    return [os.path.join(folder, name + suffix) for name in names]


def make_plan(
    rules: str | Mapping[str, str],
    files: Sequence[str],
    output: str | None,
    trace: str | None,
    output_dir: str | None,
    trace_dir: str | None,
    html: str | None = None,
) -> Plan:
    rules_place = None if isinstance(rules, Mapping) else locate(rules, 0)
    spellings = list(files) or [STANDARD_NAME]
    input_places = [locate(spelling, 0) for spelling in spellings]
    output_place = None if output is None else locate(output, 1)
    trace_place = None if trace is None else locate(trace, 1)
    html_place = None if html is None else locate(html, 1)
    names = unique_names(spellings) if output_dir or trace_dir else []
    documents = _in_folder(output_dir, names, DOCUMENT_SUFFIX)
    traces = _in_folder(trace_dir, names, TRACE_SUFFIX)

    inputs = (
        [] if rules_place is None else [_described("rules file", rules_place, "standard input")]
    )
    inputs += [_described("input", place, "standard input") for place in input_places]
    targets = []
    if output_place is not None:
        targets.append(_described("output", output_place, "standard output"))
    if trace_place is not None:
        targets.append(_described("trace", trace_place, "standard output"))
    if html_place is not None:
        targets.append(_described("HTML page", html_place, "standard output"))
    for role, paths in (("trace", traces), ("document", documents)):
        targets += [_described(role, locate(path, 1), "") for path in paths or []]
    refuse_shared_files(inputs, targets)
    return Plan(rules_place, input_places, output_place, trace_place, html_place, documents, traces)


def _regular_file_ending(path: str, ending: bytes) -> bool:
    try:
        if not stat.S_ISREG(os.stat(path).st_mode):
            return False
        with open(path, "rb") as file:
            size = file.seek(0, os.SEEK_END)
            if size < len(ending):
                return False
            file.seek(size - len(ending))
            return file.read() == ending
    except OSError:
        return False


def done_before(document: str, trace: str | None) -> bool:
    """True when an earlier run wrote the input's document, and its trace when the
    run keeps traces. A document is put in place whole (written to a new file,
    synced, then renamed over its name, its trace renamed before it), so one that
    is there is complete; to be sure it is one of the command's, it must be a
    regular file that ends as every document does."""
    if not _regular_file_ending(document, DOCUMENT_END):
        return False
    return trace is None or os.path.isfile(trace)
