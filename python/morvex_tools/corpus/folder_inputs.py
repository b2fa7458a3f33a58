"""Folders named as inputs: each stands for the text files under it, at any depth, in
sorted order, and their files in the output folders keep the sub-folders apart."""

from __future__ import annotations

import fnmatch
import os
from collections.abc import Sequence

from morvex_tools.corpus.output_names import own_name
from morvex_tools.errors import Refused
from morvex_tools.files.places import STANDARD_NAME
from morvex_tools.files.shown_names import shown_name
from morvex_tools.files.standard_streams import descriptor_named
from morvex_tools.records import Record

DEFAULT_PATTERN = "*.txt"


class Input(Record):
    """One file of a run: its name as the run opens and shows it, and the name of
    its files in the output folders (with the sub-folders it is in under a folder
    named as an input)."""

    __slots__ = ("spelling", "own_name")
    spelling: str
    own_name: str

    def __init__(self, spelling: str, own_name: str) -> None:
        self.spelling = spelling
        self.own_name = own_name


def expand_folders(spellings: Sequence[str], pattern: str) -> list[Input]:
    """The inputs, each folder among them replaced by the files under it whose
    names match `pattern`. Hidden files and folders (a leading dot) are left out:
    an editor's copies, a run's own private folder."""
    inputs = []
    for spelling in spellings:
        if not _is_folder(spelling):
            inputs.append(Input(spelling, own_name(spelling)))
            continue
        found = _files_under(spelling, pattern)
        if not found:
            raise Refused(f"no file under {shown_name(spelling)} matches {pattern}", spelling)
        for relative in found:
            mirrored = os.path.join(os.path.dirname(relative), own_name(relative))
            inputs.append(Input(os.path.join(spelling, relative), mirrored))
    return inputs


def _is_folder(spelling: str) -> bool:
    return (
        spelling != STANDARD_NAME and descriptor_named(spelling) is None and os.path.isdir(spelling)
    )


def _files_under(folder: str, pattern: str) -> list[str]:
    """The paths, relative to `folder`, of the files under it whose names match."""

    def refuse(error: OSError) -> None:
        name = shown_name(error.filename or folder)
        raise Refused(f"cannot read the folder {name}: {error.strerror}", folder) from error

    found = []
    for root, folders, files in os.walk(folder, onerror=refuse):
        folders[:] = [name for name in folders if not name.startswith(".")]
        relative = os.path.relpath(root, folder)
        for name in files:
            if not name.startswith(".") and fnmatch.fnmatchcase(name, pattern):
                found.append(os.path.normpath(os.path.join(relative, name)))
    return sorted(found, key=lambda path: path.split(os.sep))
