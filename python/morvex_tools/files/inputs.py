"""The texts a run reads: each opened once and checked whole before the first one is
analysed, so that a run over a corpus does not stop on its last file."""

from __future__ import annotations

import errno
import os
import re
import select
import stat
from collections.abc import Sequence
from dataclasses import dataclass

from morvex_tools.conventions import NOT_IN_XML, TOKENIZER_SPACES
from morvex_tools.errors import Refused
from morvex_tools.files.places import STANDARD_NAME, Place
from morvex_tools.files.shown_names import shown_name
from morvex_tools.files.standard_streams import StartUp, report_line

# Checked bytes kept in memory between the check and the analysis. Past this,
# regular files are read again when their turn comes (and checked again); what
# can be read only once (standard input, a pipe) is always kept.
KEPT_BYTES = 256 << 20

BYTE_ORDER_MARK = "\ufeff"

_CHUNK_SIZE = 1 << 20
_SLICE_MILLISECONDS = 50

# The characters of a text that XML cannot carry, as they appear in valid UTF-8:
# single bytes (C0 controls) and the sequences of the two non-characters. Those
# the tokenizer takes for white space never reach the export.
_REFUSED = [char.encode("utf-8") for char in NOT_IN_XML if char not in TOKENIZER_SPACES]
_NOT_IN_XML = re.compile(b"|".join(map(re.escape, _REFUSED)))
_C0_NOT_IN_XML = b"".join(encoded for encoded in _REFUSED if len(encoded) == 1)
_NONCHARACTERS_NOT_IN_XML = tuple(encoded for encoded in _REFUSED if len(encoded) > 1)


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


def checked_text(data: bytes, name: str) -> str:
    """The text of `data`, refused when it is not UTF-8 or holds a character that
    XML cannot carry: the export writes characters unchanged, so no XML parser
    would read the result."""
    text = decode_utf8(data, name)
    # Deleting the controls and looking for the two sequences take a tenth of the
    # time the expression takes; it runs only to tell where the first one is.
    clean = len(data.translate(None, _C0_NOT_IN_XML)) == len(data)
    if clean and not any(sequence in data for sequence in _NONCHARACTERS_NOT_IN_XML):
        return text
    found = _NOT_IN_XML.search(data)
    if found:
        code = ord(found.group().decode("utf-8"))
        raise Refused(
            f"{name}: character U+{code:04X} at byte offset {found.start()} "
            "cannot be written in XML"
        )
    return text


@dataclass
class CheckedInput:
    """An input that passed the check, with its bytes when they were kept;
    `position` is its place in the list of checked inputs, `size` its bytes."""

    place: Place
    name: str
    data: bytes | None
    position: int
    size: int

    def text(self, start: StartUp) -> str:
        data = self.data
        self.data = None
        if data is None:
            data, _ = read_whole(self.place, start)
            return checked_text(data, self.name)
        return decode_utf8(data, self.name)


def check_inputs(
    places: Sequence[Place], start: StartUp, kept_bytes: int = KEPT_BYTES
) -> tuple[list[CheckedInput], list[tuple[Place, Refused]]]:
    """Reads and checks every input: the good ones, and each bad one with its fault."""
    good: list[CheckedInput] = []
    bad: list[tuple[Place, Refused]] = []
    for position, place in enumerate(places):
        name = input_name(place.spelling)
        try:
            data, readable_again = read_whole(place, start)
            checked_text(data, name)
        except Refused as fault:
            bad.append((place, fault))
            continue
        keep = not readable_again or len(data) <= kept_bytes
        if keep and readable_again:
            kept_bytes -= len(data)
        good.append(CheckedInput(place, name, data if keep else None, position, len(data)))
    return good, bad
