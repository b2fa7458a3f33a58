"""Where the module's diagnostic lines go: file descriptor 1, pointed elsewhere for a while."""

from __future__ import annotations

import contextlib
import os
import sys
from collections.abc import Iterator
from typing import IO, Union

Target = Union[int, str, "os.PathLike[str]", IO[bytes], IO[str]]


@contextlib.contextmanager
def diagnostics_into(target: Target) -> Iterator[None]:
    """Points file descriptor 1, where `engine` and `to_xml` print their
    diagnostic lines, at `target` for the duration of the block: an open file
    descriptor, a file object with a descriptor, or a path that is opened for
    writing (truncated) and closed afterwards. `os.devnull` discards the lines.

    The lines bypass `sys.stdout`, so redirecting `sys.stdout` does not catch
    them; this does. `sys.stdout` is flushed first so that what Python printed
    before the block stays before it."""
    with contextlib.ExitStack() as stack:
        if isinstance(target, int):
            fd = target
        elif isinstance(target, (str, os.PathLike)):
            fd = stack.enter_context(open(target, "wb")).fileno()
        else:
            target.flush()
            fd = target.fileno()
        sys.stdout.flush()
        saved = os.dup(1)
        try:
            os.dup2(fd, 1)
            yield
        finally:
            os.dup2(saved, 1)
            os.close(saved)
