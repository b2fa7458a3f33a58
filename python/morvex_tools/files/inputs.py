"""The files a run reads, each opened once and read whole as bytes: the texts (which the
pipeline module checks as it tokenizes them) and the rules file."""

from __future__ import annotations

import errno
import os
import select
import stat

from morvex_tools.errors import Refused
from morvex_tools.files.places import STANDARD_NAME, Place
from morvex_tools.files.shown_names import shown_name
from morvex_tools.files.standard_streams import StartUp, report_line

BYTE_ORDER_MARK = "\ufeff"

_CHUNK_SIZE = 1 << 20
_SLICE_MILLISECONDS = 50


def input_name(spelling: str) -> str:
    return "standard input" if spelling == STANDARD_NAME else shown_name(spelling)


def read_whole(
    place: Place, start: StartUp, what: str = "", name: str | None = None
) -> tuple[bytes, bool]:
    """The bytes at `place`, opened once, and whether it is a regular file that can
    be read again. `what` leads the file's name in messages ("rules file "); `name`
    is the name messages give it when it is not the place's own spelling."""
    name = what + (input_name(place.spelling) if name is None else name)
    path = place.spelling
    if place.descriptor is not None:
        if place.descriptor in start.closed:
            raise Refused(f"cannot read {name}: {os.strerror(errno.EBADF)}", path)
        return _read_descriptor(place.descriptor, name, path), False
    flags = os.O_RDONLY | os.O_NOCTTY | os.O_CLOEXEC
    if place.status is not None and stat.S_ISFIFO(place.status.st_mode):
        # Opened without waiting for a writer: the wait is done in slices below.
        flags |= os.O_NONBLOCK
    try:
        fd = os.open(place.spelling, flags)
    except OSError as error:
        raise Refused(f"cannot read {name}: {error.strerror}", path) from error
    try:
        status = os.fstat(fd)
        if stat.S_ISDIR(status.st_mode):
            raise Refused(f"cannot read {name}: {os.strerror(errno.EISDIR)}", path)
        return _read_descriptor(fd, name, path), stat.S_ISREG(status.st_mode)
    finally:
        os.close(fd)


def _read_descriptor(fd: int, name: str, path: str) -> bytes:
    try:
        if stat.S_ISREG(os.fstat(fd).st_mode):
            with open(fd, "rb", closefd=False) as stream:
                return stream.read()
        if os.isatty(fd):
            report_line(f"morvex: reading {name} from the terminal; end it with Ctrl-D")
        return _read_in_slices(fd)
    except OSError as error:
        raise Refused(f"cannot read {name}: {error.strerror}", path) from error


def _read_in_slices(fd: int) -> bytes:
    """Reads a pipe, a terminal or a device to its end, waiting for its bytes in
    slices. A signal's Python handler runs between two system calls; one that
    comes just before a blocking read would wait for that read to end, which on
    a pipe or a terminal may be never."""
    waiting = select.poll()
    waiting.register(fd, select.POLLIN)
    chunks: list[bytes] = []
    while True:
        if not waiting.poll(_SLICE_MILLISECONDS):
            continue
        try:
            chunk = os.read(fd, _CHUNK_SIZE)
        except BlockingIOError:
            continue
        if not chunk:
            return b"".join(chunks)
        chunks.append(chunk)


def decode_utf8(data: bytes, name: str) -> str:
    """The text of `data`, without a leading byte order mark."""
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError as error:
        raise Refused(
            f"{name}: not valid UTF-8 at byte offset {error.start} ({error.reason})"
        ) from None
    return text[1:] if text.startswith(BYTE_ORDER_MARK) else text
