"""Where the module's diagnostic lines go: file descriptor 1, pointed elsewhere for a while."""

from __future__ import annotations

import contextlib
import errno
import os
import sys
from collections.abc import Iterator
from typing import IO

Target = int | str | os.PathLike[str] | IO[bytes] | IO[str]


@contextlib.contextmanager
def diagnostics_into(target: Target) -> Iterator[None]:
    """Points file descriptor 1, where `engine` and `to_xml` print their
    diagnostic lines, at `target` for the duration of the block: an open file
    descriptor, a file object with a descriptor, or a path that is opened for
    writing (truncated) and closed afterwards. `os.devnull` discards the lines.

    The lines bypass `sys.stdout`, so redirecting `sys.stdout` does not catch
    them; this does. `sys.stdout` is flushed first so that what Python printed
    before the block stays before it."""
    if sys.stdout is not None:
        sys.stdout.flush()
    with descriptor_pointed_at(1, target):
        yield


@contextlib.contextmanager
def descriptor_pointed_at(descriptor: int, target: Target) -> Iterator[None]:
    """Points `descriptor` at `target` (as `diagnostics_into` takes it) for the
    duration of the block and back where it was afterwards, closed again if it
    was closed."""
    with contextlib.ExitStack() as stack:
        if isinstance(target, int):
            fd = target
        elif isinstance(target, (str, os.PathLike)):
            fd = stack.enter_context(open(target, "wb")).fileno()
        else:
            target.flush()
            fd = target.fileno()
        try:
            saved: int | None = os.dup(descriptor)
        except OSError as error:
            if error.errno != errno.EBADF:
                raise
            saved = None
        try:
            os.dup2(fd, descriptor)
            yield
        finally:
            if saved is None:
                os.close(descriptor)
            else:
                os.dup2(saved, descriptor)
                os.close(saved)
