"""The names of the files that the command writes for each input in an output folder."""

from __future__ import annotations

import os
from collections.abc import Sequence

from morvex_tools.files.places import STANDARD_NAME

DOCUMENT_SUFFIX = ".xml"
TRACE_SUFFIX = ".trace"
PAGE_SUFFIX = ".html"
# The suffix of an input's chunks, by their format.
CHUNKS_SUFFIXES = {"conll": ".conll", "jsonl": ".jsonl"}

# The name standard input gives its files, and the name of an input whose file
# name is empty once its last extension is taken off.
STANDARD_INPUT_NAME = "stdin"
NAMELESS = "_"


def own_name(spelling: str) -> str:
    """The file name of `spelling` without its folders and its last extension."""
    if spelling == STANDARD_NAME:
        return STANDARD_INPUT_NAME
    stem, _ = os.path.splitext(os.path.basename(spelling.rstrip(os.sep)))
    return stem or NAMELESS


def unique_names(spellings: Sequence[str]) -> list[str]:
    """One name per input, in the order given: its own name, unless an input before
    it has that name; then the own name followed by .2, .3 and so on, skipping
    every name that is the own name of an input. The same inputs in the same order
    give the same names, so a run that resumes finds the files of the one before."""
    return unique([own_name(spelling) for spelling in spellings])


def unique(own: Sequence[str]) -> list[str]:
    """`unique_names` of inputs whose own names are `own`."""
    reserved = set(own)
    taken: set[str] = set()
    next_number: dict[str, int] = {}
    names = []
    for name in own:
        if name in taken:
            number = next_number.get(name, 2)
            while f"{name}.{number}" in reserved or f"{name}.{number}" in taken:
                number += 1
            next_number[name] = number + 1
            name = f"{name}.{number}"
        taken.add(name)
        names.append(name)
    return names
