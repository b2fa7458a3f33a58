"""The files a run writes. Nothing reaches a target before the run is committed: a
regular file is written as a new file in its folder and renamed over it, anything
else (standard output, a device, a pipe) is held back in an anonymous temporary
file and written in place, in order, at the end."""

from __future__ import annotations

import contextlib
import errno
import os
import secrets
import stat
import tempfile
from typing import IO

from morvex_tools.errors import MorvexError, ReaderGone, Refused, WriteFailed
from morvex_tools.files.places import STANDARD_NAME, Place
from morvex_tools.files.shown_names import shown_name
from morvex_tools.files.standard_streams import StartUp, writable_descriptor, write_all

_COPY_SIZE = 1 << 20
_HIDDEN_STEM_LENGTH = 40

# The modes new files are made with: the shell's for a new file (less the umask,
# which the system takes off), and the owner's alone.
_NEW_MODE = 0o666
_OWNER_MODE = 0o600


class Target:
    """What a run writes to one target goes into `stream` (or, for the engine's
    diagnostic lines, into its descriptor); `name` is how messages call it, and
    `path` is the target as it was named (None for standard output)."""

    name: str
    path: str | None = None
    stream: IO[bytes]

    def fileno(self) -> int:
        return self.stream.fileno()

    def write(self, data: bytes) -> None:
        try:
            self.stream.write(data)
        except OSError as error:
            raise self.write_error(error.strerror) from error

    def flush(self) -> None:
        try:
            self.stream.flush()
        except OSError as error:
            raise self.write_error(error.strerror) from error

    def write_error(self, reason: str | None) -> MorvexError:
        """The error of a failed write of the run into this target."""
        return WriteFailed(f"cannot write {self.name}: {reason}", self.path)

    def discard(self) -> None:
        """Leaves the target as it was and removes what the run made for it."""
        with contextlib.suppress(OSError):
            self.stream.close()


def open_target(place: Place, start: StartUp, durable: bool = True) -> Target:
    """The target at `place`, checked as far as it can be before the run: refused
    where the shell's `>` could not write it either, or where the
    file it names cannot be replaced by a new one. A file that is not `durable`
    (a part of the run's own, read again before the run ends) is not synced."""
    path = None if place.spelling == STANDARD_NAME else place.spelling
    name = "standard output" if path is None else shown_name(path)
    if place.descriptor is not None:
        if not writable_descriptor(place.descriptor, start):
            raise Refused(f"cannot write {name}: {os.strerror(errno.EBADF)}", path)
        return HeldBackStream(name, path, place.descriptor, owned=False)
    if place.error is not None:
        raise Refused(f"cannot write {name}: {place.error.strerror}", path)
    if place.regular_or_absent:
        return ReplacedFile(name, place, durable)
    assert place.status is not None
    if stat.S_ISDIR(place.status.st_mode):
        raise Refused(f"cannot write {name}: {os.strerror(errno.EISDIR)}", path)
    try:
        # A device or a named pipe: no truncation, which means nothing for them.
        fd = os.open(place.spelling, os.O_WRONLY | os.O_NOCTTY | os.O_CLOEXEC)
    except OSError as error:
        raise Refused(f"cannot write {name}: {error.strerror}", path) from error
    return HeldBackStream(name, path, fd, owned=True)


class HeldBackStream(Target):
    """A descriptor that must be written in place: standard output, `/dev/stdout`,
    a device, a pipe. The run's bytes wait in an anonymous temporary file, so a
    failed run writes nothing there, and are written to the descriptor at its
    current position, so an appending redirection keeps what it held."""

    def __init__(self, name: str, path: str | None, fd: int, owned: bool) -> None:
        self.name = name
        self.path = path
        self._fd = fd
        self._owned = owned
        try:
            self.stream = tempfile.TemporaryFile(prefix="morvex-")
        except OSError as error:
            if owned:
                os.close(fd)
            raise Refused(self._holding_failure(error.strerror), path) from error

    def _holding_failure(self, reason: str | None) -> str:
        return f"cannot hold {self.name} back in a temporary file: {reason}"

    def write_error(self, reason: str | None) -> MorvexError:
        return WriteFailed(self._holding_failure(reason), self.path)

    def deliver(self) -> None:
        """Writes what the run held back to the descriptor."""
        self.flush()
        self.stream.seek(0)
        try:
            while chunk := self.stream.read(_COPY_SIZE):
                write_all(self._fd, chunk)
        except BrokenPipeError:
            raise ReaderGone(self.path) from None
        except OSError as error:
            message = f"cannot write {self.name}: {error.strerror}"
            raise WriteFailed(message, self.path) from error

    def discard(self) -> None:
        super().discard()
        if self._owned:
            self._owned = False
            with contextlib.suppress(OSError):
                os.close(self._fd)


def _anonymous_files_supported() -> bool:
    return hasattr(os, "O_TMPFILE") and os.path.isdir("/proc/self/fd")


class ReplacedFile(Target):
    """A regular file, or a path with nothing there yet, replaced by a new file
    made in the same folder and renamed over it. The new file is anonymous while
    the run goes on (O_TMPFILE), so that nothing is left behind even if the
    process is killed; it gets a hidden name only at the commit. Where the file
    system cannot make anonymous files, the hidden name comes first and the
    command removes it when it stops. A symbolic link is followed: the file it
    points to is replaced and the link kept."""

    anonymous = _anonymous_files_supported()

    def __init__(self, name: str, place: Place, durable: bool = True) -> None:
        self.name = name
        self.path = place.spelling
        self._durable = durable
        self._path = place.resolved
        self._folder, base = os.path.split(self._path)
        # Short enough that the hidden name fits where the target's own name does.
        self._hidden_stem = base[:_HIDDEN_STEM_LENGTH]
        self._hidden: str | None = None
        exists = place.status is not None
        if exists:
            self._check_writable()
        try:
            self.stream = os.fdopen(self._new_file(exists), "wb")
        except OSError as error:
            reason = error.strerror
            if exists:
                reason = f"{reason} (it is replaced by a new file made in its folder)"
            raise Refused(f"cannot write {name}: {reason}", self.path) from error

    def _check_writable(self) -> None:
        """Refuses a file that the shell's `>` could not open for writing either."""
        try:
            os.close(os.open(self._path, os.O_WRONLY | os.O_NOCTTY | os.O_CLOEXEC))
        except OSError as error:
            raise Refused(f"cannot write {self.name}: {error.strerror}", self.path) from error

    def _new_file(self, exists: bool) -> int:
        """The new file, made with the mode a new file gets from the shell, which
        the system works out from the process's umask; a named one that will
        replace a file has only its owner's mode until the commit gives it that
        file's mode."""
        if self.anonymous:
            try:
                return os.open(self._folder, os.O_TMPFILE | os.O_WRONLY | os.O_CLOEXEC, _NEW_MODE)
            except OSError as error:
                # File systems without anonymous files say so in one of these ways.
                if error.errno not in (errno.EOPNOTSUPP, errno.EISDIR, errno.EINVAL):
                    raise
        flags = os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOCTTY | os.O_CLOEXEC
        while True:
            hidden = self._hidden_name()
            try:
                fd = os.open(hidden, flags, _OWNER_MODE if exists else _NEW_MODE)
            except FileExistsError:
                continue
            self._hidden = hidden
            return fd

    def _hidden_name(self) -> str:
        hidden = f".{self._hidden_stem}.{secrets.token_hex(4)}.part"
        return os.path.join(self._folder, hidden)

    @property
    def named(self) -> bool:
        """True while the new file has a name, which must be removed if the run fails."""
        return self._hidden is not None

    def prepare(self) -> None:
        """Gives the new file the mode and owner of the file it replaces, if one
        is there, and makes it durable."""
        try:
            self.stream.flush()
            fd = self.stream.fileno()
            self._take_over_mode_and_owner(fd)
            if self._durable:
                os.fsync(fd)
        except OSError as error:
            raise self.write_error(error.strerror) from error

    def _take_over_mode_and_owner(self, fd: int) -> None:
        try:
            replaced = os.stat(self._path)
        except FileNotFoundError:
            return
        try:
            os.fchown(fd, replaced.st_uid, replaced.st_gid)
        except PermissionError:
            # Only root gives a file away; a group of the user's own is kept.
            with contextlib.suppress(PermissionError):
                os.fchown(fd, -1, replaced.st_gid)
        # After the owner: a change of owner clears the set-user-ID bits.
        os.fchmod(fd, stat.S_IMODE(replaced.st_mode))

    def _name_anonymous_file(self, fd: int) -> str:
        # The link is made through the descriptor's entry in /proc, followed
        # (linkat with AT_SYMLINK_FOLLOW, which a folder descriptor asks for).
        descriptors = os.open("/proc/self/fd", os.O_RDONLY | os.O_DIRECTORY | os.O_CLOEXEC)
        try:
            while True:
                hidden = self._hidden_name()
                try:
                    os.link(str(fd), hidden, src_dir_fd=descriptors, follow_symlinks=True)
                except FileExistsError:
                    continue
                return hidden
        finally:
            os.close(descriptors)

    def install(self) -> None:
        """Names the prepared file beside the target and renames it over the target."""
        try:
            if self._hidden is None:
                self._hidden = self._name_anonymous_file(self.stream.fileno())
            os.replace(self._hidden, self._path)
        except OSError as error:
            raise self.write_error(error.strerror) from error
        self._hidden = None
        if self._durable:
            _sync_folder(self._folder)

    def discard(self) -> None:
        super().discard()
        if self._hidden is not None:
            with contextlib.suppress(FileNotFoundError):
                os.unlink(self._hidden)
            self._hidden = None


def _sync_folder(folder: str) -> None:
    """Makes a rename durable. Some file systems cannot sync a folder; the rename
    is done all the same."""
    try:
        fd = os.open(folder, os.O_RDONLY | os.O_CLOEXEC)
    except OSError:
        return
    try:
        os.fsync(fd)
    except OSError:
        pass
    finally:
        os.close(fd)
