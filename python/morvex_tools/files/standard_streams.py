"""The standard streams a run started with, the paths that name an open descriptor
(`/dev/stdout`, `/dev/fd/N`, `/proc/self/fd/N`), and whole writes to a descriptor."""

from __future__ import annotations

import errno
import fcntl
import functools
import os
import re
import sys

from morvex_tools.records import Record

STANDARD_DESCRIPTORS = (0, 1, 2)

# The folders under which a path can name a descriptor, which `_descriptor_path`
# then matches: compiled only for such a path, since compiling takes longer than a
# short run's own work.
_DESCRIPTOR_FOLDERS = ("/dev/fd/", "/proc/")


@functools.cache
def _descriptor_path() -> re.Pattern[str]:
    return re.compile(
        r"/(?:dev/fd|proc/(?:self|thread-self|(?P<pid>\d+)(?:/task/\d+)?)/fd)/(?P<fd>\d+)"
    )


# The kernel follows at most 40 symbolic links when it resolves a path.
_MAX_LINKS = 40


def occupy_closed_standard_descriptors() -> frozenset[int]:
    """Opens the null device on each of descriptors 0, 1 and 2 that is closed and
    returns those. Otherwise the first file the run opens would get descriptor 1,
    where anything printed lands (Python's own messages, a library's), and be
    written into."""
    closed = set()
    for fd in STANDARD_DESCRIPTORS:
        try:
            os.fstat(fd)
        except OSError as error:
            if error.errno != errno.EBADF:
                raise
            closed.add(fd)
    for fd in sorted(closed):
        null = os.open(os.devnull, os.O_RDWR)
        if null != fd:
            os.dup2(null, fd)
            os.close(null)
    return frozenset(closed)


class StartUp(Record):
    """What the process found when it started: the standard descriptors that were
    closed (the command puts the null device on them, see below; they are neither
    read nor written), and whether standard error is a terminal."""

    __slots__ = ("closed", "terminal")
    closed: frozenset[int]
    terminal: bool

    def __init__(self, closed: frozenset[int] = frozenset(), terminal: bool = False) -> None:
        self.closed = closed
        self.terminal = terminal

    @classmethod
    def of_command(cls) -> StartUp:
        """The command's start: its closed standard descriptors occupied."""
        return cls(occupy_closed_standard_descriptors(), _standard_error_is_terminal())

    @classmethod
    def of_program(cls) -> StartUp:
        """A program's: its standard descriptors are its own business."""
        return cls(frozenset(), _standard_error_is_terminal())


# A process whose standard descriptors were all open when it started: a worker,
# which reads and writes only files named to it.
ALL_OPEN = StartUp()


def _standard_error_is_terminal() -> bool:
    return sys.stderr is not None and sys.stderr.isatty()


def descriptor_named(path: str) -> int | None:
    """The descriptor of this process that `path` names, directly or through
    symbolic links (`/dev/stdout` -> `/proc/self/fd/1`), or None. Such a path must
    be written through the descriptor: opened anew it would truncate what an
    appending redirection opened, and renamed over it would replace the link."""
    current = os.path.abspath(path)
    for _ in range(_MAX_LINKS):
        folder, name = os.path.split(current)
        current = os.path.join(os.path.realpath(folder), name)
        if current.startswith(_DESCRIPTOR_FOLDERS):
            match = _descriptor_path().fullmatch(current)
            if match and match["pid"] in (None, str(os.getpid())):
                return int(match["fd"])
        try:
            link = os.readlink(current)
        except OSError:
            return None
        current = os.path.normpath(os.path.join(os.path.dirname(current), link))
    return None


def writable_descriptor(fd: int, start: StartUp) -> bool:
    """True when `fd` is open for writing and was not closed when the process started."""
    if fd in start.closed:
        return False
    try:
        flags = fcntl.fcntl(fd, fcntl.F_GETFL)
    except OSError:
        return False
    return (flags & os.O_ACCMODE) in (os.O_WRONLY, os.O_RDWR)


def write_all(fd: int, data: bytes) -> None:
    """Writes all of `data` to `fd`, however many writes that takes."""
    view = memoryview(data)
    while view:
        view = view[os.write(fd, view) :]


def report_line(line: str) -> None:
    """Writes one line to standard error. A message that cannot be shown (standard
    error closed, or a pipe whose reader is gone) must not hide the exit status."""
    try:
        write_all(2, line.encode("utf-8", "backslashreplace") + b"\n")
    except OSError:
        pass
