"""The syncs of the folders that new files were renamed into, made in batches. A file's
data is synced before it is renamed over its target, so the name never leads to part of a
file; the rename itself reaches the disk with its folder's sync, which is made once for
many files of one folder: at most every `BATCH_FILES` renames or `BATCH_SECONDS`, and when
the run (or the worker) is done. A machine crash loses at most the renames since the last
sync: those names lead to what they led to before."""

from __future__ import annotations

import contextlib
import os
import threading
import time

BATCH_FILES = 256
BATCH_SECONDS = 1.0


class FolderSyncs:
    """Folders waiting for their sync, by device and inode, each held by a descriptor
    of its own. Threads of one process share it."""

    def __init__(self) -> None:
        self._lock = threading.Lock()
        self._folders: dict[tuple[int, int], int] = {}
        self._renames = 0
        self._since = 0.0

    def renamed_in(self, folder: int) -> None:
        """Records a rename in the folder open as `folder`; syncs the batch once it is
        large or old enough."""
        with self._lock:
            status = os.fstat(folder)
            key = (status.st_dev, status.st_ino)
            if key not in self._folders:
                self._folders[key] = os.dup(folder)
            if self._renames == 0:
                self._since = time.monotonic()
            self._renames += 1
            due = self._renames >= BATCH_FILES or time.monotonic() - self._since >= BATCH_SECONDS
        if due:
            self.sync()

    def sync(self) -> None:
        """Syncs every folder waiting. Some file systems cannot sync a folder; the
        renames are done all the same."""
        with self._lock:
            folders = list(self._folders.values())
            self._folders.clear()
            self._renames = 0
        for fd in folders:
            with contextlib.suppress(OSError):
                os.fsync(fd)
            os.close(fd)


PENDING = FolderSyncs()


def sync_pending() -> None:
    """Syncs the folders waiting in this process (a function of the module, which
    another process can be asked to run by name)."""
    PENDING.sync()
