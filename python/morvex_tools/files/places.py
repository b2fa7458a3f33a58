"""Where the names given on the command line lead, found without opening anything, and
the refusal of a run in which two of them lead to the same file where that would
lose data."""

from __future__ import annotations

import errno
import os
import stat
from collections.abc import Sequence

from morvex_tools.errors import Refused
from morvex_tools.files.standard_streams import descriptor_named
from morvex_tools.records import Record

STANDARD_NAME = "-"

Key = tuple[str, int, int] | tuple[str, str]


class Place(Record):
    """Where a name leads: an open descriptor of the process (`-`, `/dev/stdout`,
    `/dev/fd/N`), or a path, followed through its symbolic links unless `follow`
    is false, and the status of the file there when there is one."""

    __slots__ = ("spelling", "descriptor", "status", "resolved", "error", "follow")
    spelling: str
    descriptor: int | None
    status: os.stat_result | None
    resolved: str
    error: OSError | None
    follow: bool

    def __init__(
        self,
        spelling: str,
        descriptor: int | None,
        status: os.stat_result | None,
        resolved: str,
        error: OSError | None = None,
        follow: bool = True,
    ) -> None:
        self.spelling = spelling
        self.descriptor = descriptor
        self.status = status
        self.resolved = resolved
        self.error = error
        self.follow = follow

    @property
    def key(self) -> Key:
        """Equal for two places that are the same file: by device and inode where
        the file exists, by resolved path otherwise."""
        if self.status is not None:
            return ("file", self.status.st_dev, self.status.st_ino)
        return ("path", self.resolved)

    @property
    def regular_or_absent(self) -> bool:
        return self.status is None or stat.S_ISREG(self.status.st_mode)

    @property
    def replaced(self) -> bool:
        """True when a target here is written to a new file renamed over it."""
        return self.descriptor is None and self.error is None and self.regular_or_absent


def locate(spelling: str, standard_descriptor: int) -> Place:
    """The place of `spelling`; `-` is `standard_descriptor` (0 for an input, 1 for
    a target)."""
    if spelling == STANDARD_NAME:
        fd: int | None = standard_descriptor
    else:
        fd = descriptor_named(spelling)
    if fd is not None:
        try:
            return Place(spelling, fd, os.fstat(fd), "")
        except OSError as error:
            return Place(spelling, fd, None, "", error)
    if not spelling:
        return Place(spelling, None, None, "", _error(errno.ENOENT))
    resolved = os.path.realpath(spelling)
    try:
        return Place(spelling, None, os.stat(spelling), resolved)
    except FileNotFoundError:
        if spelling.endswith(os.sep):
            # Only a folder can be named so, and none is there.
            return Place(spelling, None, None, resolved, _error(errno.EISDIR))
        return Place(spelling, None, None, resolved)
    except OSError as error:
        return Place(spelling, None, None, resolved, error)


def locate_made_name(path: str) -> Place:
    """The place of a name that the command makes itself in a folder (a file in an
    output folder, a part in its private folder): a symbolic link there is the
    place, never followed, whether it points to a descriptor, a file or nothing."""
    folder, name = os.path.split(path)
    resolved = os.path.join(os.path.realpath(folder), name)
    try:
        return Place(path, None, os.lstat(path), resolved, follow=False)
    except FileNotFoundError:
        return Place(path, None, None, resolved, follow=False)
    except OSError as error:
        return Place(path, None, None, resolved, error, follow=False)


def _error(number: int) -> OSError:
    return OSError(number, os.strerror(number))


class Role(Record):
    """A place and what the command does with it, as a message names it: "the
    input a.txt", "standard output"."""

    __slots__ = ("description", "place")
    description: str
    place: Place

    def __init__(self, description: str, place: Place) -> None:
        self.description = description
        self.place = place


def refuse_shared_files(inputs: Sequence[Role], targets: Sequence[Role]) -> None:
    """Refuses a run in which two names lead to the same file where that loses data:
    a target that is an input (the shell's `>` or `>>` on an input is refused too,
    as cat refuses it), two targets of which one is replaced (one would replace the
    other), or an input read through a descriptor, or that is not a regular file,
    given twice (its second reading would find nothing, or wait for ever). Each
    message names the first pair found in the order given; a corpus of thousands
    of names is checked in one pass."""
    first_input: dict[Key, Role] = {}
    first_read_once: dict[Key, Role] = {}
    for second in inputs:
        key = second.place.key
        earlier = first_input.get(key) if second.place.descriptor is not None else None
        earlier = earlier or first_read_once.get(key)
        if earlier is not None:
            raise Refused(_read_twice(earlier, second))
        first_input.setdefault(key, second)
        if second.place.descriptor is not None or not second.place.regular_or_absent:
            first_read_once.setdefault(key, second)
    first_target: dict[Key, Role] = {}
    first_replaced: dict[Key, Role] = {}
    for target in targets:
        key = target.place.key
        source = first_input.get(key) if target.place.regular_or_absent else None
        if source is not None:
            raise Refused(f"{target.description} is the same file as {source.description}")
        other = first_target.get(key) if target.place.replaced else first_replaced.get(key)
        if other is not None:
            raise Refused(f"{target.description} is the same file as {other.description}")
        first_target.setdefault(key, target)
        if target.place.replaced:
            first_replaced.setdefault(key, target)


def _read_twice(first: Role, second: Role) -> str:
    if first.description == second.description:
        return f"{first.description} is named twice, and can be read only once"
    return (
        f"{second.description} is the same file as {first.description}, which can be read only once"
    )
