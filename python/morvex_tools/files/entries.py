"""A file reached as the shell's `>` reaches it: its folder open, and its name in that
folder. Every later step (the new file, its hidden name, the rename) goes through the
folder's descriptor, so a short name works however deep the working folder is, and
the path is resolved once, not again at each step."""

from __future__ import annotations

import contextlib
import errno
import os

from morvex_tools.records import Record

# The kernel follows at most 40 symbolic links when it resolves a path.
_MAX_LINKS = 40

_FOLDER_FLAGS = os.O_RDONLY | os.O_DIRECTORY | os.O_CLOEXEC


class Entry(Record):
    """The name `name` in the open folder `folder` (a descriptor that the entry owns)."""

    __slots__ = ("folder", "name")
    folder: int
    name: str

    def __init__(self, folder: int, name: str) -> None:
        self.folder = folder
        self.name = name

    def close(self) -> None:
        with contextlib.suppress(OSError):
            os.close(self.folder)

    def same_folder(self, other: Entry) -> bool:
        """True when `other` is this name in this very folder."""
        mine, theirs = os.fstat(self.folder), os.fstat(other.folder)
        return (mine.st_dev, mine.st_ino, self.name) == (theirs.st_dev, theirs.st_ino, other.name)


def open_entry(path: str, follow: bool) -> Entry:
    """The entry of `path`. With `follow`, a symbolic link in its last name is
    followed, as by the shell's `>`, to the entry of the file it points to;
    without, the link itself is the entry. Raises OSError."""
    folder, name = os.path.split(path)
    fd = os.open(folder or os.curdir, _FOLDER_FLAGS)
    try:
        for _ in range(_MAX_LINKS if follow else 0):
            try:
                link = os.readlink(name, dir_fd=fd)
            except OSError as error:
                if error.errno in (errno.EINVAL, errno.ENOENT):
                    break
                raise
            folder, name = os.path.split(link)
            if folder:
                # Relative to the link's folder, or absolute (then dir_fd is not used).
                next_fd = os.open(folder, _FOLDER_FLAGS, dir_fd=fd)
                os.close(fd)
                fd = next_fd
        else:
            if follow:
                raise OSError(errno.ELOOP, os.strerror(errno.ELOOP))
    except BaseException:
        os.close(fd)
        raise
    return Entry(fd, name)
