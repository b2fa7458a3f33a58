"""The run's own output and trace made from the parts that workers write. Each worker
writes its file's share into the run's private folder; the parent appends the parts
to the targets in the order of the inputs, as soon as every part before is there,
and removes each one once copied. No text passes through the parent but the part
it is copying, a bounded piece at a time.

A task that still runs when the run ends (its Dask scheduler lost) must not leave
a part behind: tasks make names in the folder only while they hold it shared, and
the parent removes it while holding it alone."""

from __future__ import annotations

import contextlib
import fcntl
import os
import time
from collections import deque
from collections.abc import Iterator, Sequence

from morvex_tools.corpus.output_names import DOCUMENT_SUFFIX, TRACE_SUFFIX
from morvex_tools.errors import WriteFailed
from morvex_tools.files.targets import Target

_COPY_SIZE = 1 << 20
CHUNKS_PART_SUFFIX = ".chunks"

# How long the parent waits for tasks to finish naming their parts before it
# removes the folder anyway (a task's process may be stopped, holding it).
_REMOVAL_WAIT_SECONDS = 10.0


@contextlib.contextmanager
def writing_into(folder: str | None, name: str) -> Iterator[None]:
    """Holds the private `folder` (None: the task writes none) while a task makes
    names in it. A task whose run is over fails with a `WriteFailed` naming the
    input `name`, and leaves nothing."""
    if folder is None:
        yield
        return
    over = WriteFailed(f"cannot write the parts of {name}: the run they belong to is over")
    try:
        fd = os.open(folder, os.O_RDONLY | os.O_DIRECTORY | os.O_CLOEXEC)
    except FileNotFoundError:
        raise over from None
    try:
        fcntl.flock(fd, fcntl.LOCK_SH)
        # Removed while this task waited for it.
        if os.fstat(fd).st_nlink == 0:
            raise over
        yield
    finally:
        os.close(fd)


def remove_private_folder(folder: str) -> None:
    """Removes the run's private folder with all it holds, once no task is
    making a name in it."""
    try:
        fd = os.open(folder, os.O_RDONLY | os.O_DIRECTORY | os.O_CLOEXEC)
    except FileNotFoundError:
        return
    try:
        deadline = time.monotonic() + _REMOVAL_WAIT_SECONDS
        while True:
            try:
                fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
                break
            except BlockingIOError:
                if time.monotonic() > deadline:
                    break
                time.sleep(0.01)
        # Imported here: most runs make no private folder.
        import shutil

        shutil.rmtree(folder, ignore_errors=True)
    finally:
        os.close(fd)


class Parts:
    """The parts of the inputs numbered `numbers` (in the order of the inputs),
    for `document`, `trace` and `chunks`, whichever is the run's own (not None)."""

    def __init__(
        self,
        folder: str,
        numbers: Sequence[int],
        document: Target | None,
        trace: Target | None,
        chunks: Target | None = None,
    ) -> None:
        self._folder = folder
        self._order = deque(numbers)
        self._finished: dict[int, bool] = {}
        self._document = document
        self._trace = trace
        self._chunks = chunks

    def _path(self, number: int, suffix: str) -> str:
        return os.path.join(self._folder, f"{number}{suffix}")

    def document_path(self, number: int) -> str | None:
        return None if self._document is None else self._path(number, DOCUMENT_SUFFIX)

    def trace_path(self, number: int) -> str | None:
        return None if self._trace is None else self._path(number, TRACE_SUFFIX)

    def chunks_path(self, number: int) -> str | None:
        return None if self._chunks is None else self._path(number, CHUNKS_PART_SUFFIX)

    def finished(self, number: int, written: bool) -> None:
        """The task of input `number` is over: its parts are `written`, or there
        are none (the input was left out)."""
        self._finished[number] = written
        while self._order and self._order[0] in self._finished:
            first = self._order.popleft()
            if self._finished.pop(first):
                self._append(first)

    def _append(self, number: int) -> None:
        for target, path in (
            (self._trace, self.trace_path(number)),
            (self._chunks, self.chunks_path(number)),
            (self._document, self.document_path(number)),
        ):
            if target is None or path is None:
                continue
            try:
                with open(path, "rb") as part:
                    while chunk := part.read(_COPY_SIZE):
                        target.write(chunk)
                os.unlink(path)
            except OSError as error:
                raise WriteFailed(
                    f"cannot write {target.name}: a worker's part of it is lost ({error.strerror})"
                ) from error
