"""The files a run writes. Nothing reaches a target before the run is committed: a
regular file is written as a new file in its folder and renamed over it, anything
else (standard output, a device, a pipe) is held back in an anonymous temporary
file and written in place, in order, at the end. A trace is the exception: one
that is not a regular file is written as the run goes, as the shell's `>` would."""

from __future__ import annotations

import contextlib
import errno
import os
import stat
import time

from morvex_tools.errors import MorvexError, ReaderGone, Refused, WriteFailed
from morvex_tools.files import folder_syncs
from morvex_tools.files.entries import open_entry
from morvex_tools.files.places import STANDARD_NAME, Place
from morvex_tools.files.shown_names import shown_name
from morvex_tools.files.standard_streams import StartUp, writable_descriptor, write_all

# Not imported from typing, which takes longer to import than the rest of a run's start.
TYPE_CHECKING = False
if TYPE_CHECKING:
    from typing import IO

_COPY_SIZE = 1 << 20

# How long a named pipe without a reader is left before it is tried again.
_READER_WAIT_SECONDS = 0.05
_HIDDEN_STEM_LENGTH = 40

# The modes new files are made with: the shell's for a new file (less the umask,
# which the system takes off), and the owner's alone.
_NEW_MODE = 0o666
_OWNER_MODE = 0o600

# How file systems without anonymous files (O_TMPFILE) refuse one.
_NO_ANONYMOUS_FILES = (errno.EOPNOTSUPP, errno.EISDIR, errno.EINVAL)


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


def open_target(
    place: Place, start: StartUp, durable: bool = True, as_it_goes: bool = False
) -> Target:
    """The target at `place`, checked as far as it can be before the run: refused
    where the shell's `>` could not write it either, or where the
    file it names cannot be replaced by a new one. A file that is not `durable`
    (a part of the run's own, read again before the run ends) is not synced.
    With `as_it_goes`, a target that is not a regular file is written as the
    run goes rather than held back."""
    path = None if place.spelling == STANDARD_NAME else place.spelling
    name = "standard output" if path is None else shown_name(path)
    kind = StreamedTarget if as_it_goes else HeldBackStream
    if place.descriptor is not None:
        if not writable_descriptor(place.descriptor, start):
            raise Refused(f"cannot write {name}: {os.strerror(errno.EBADF)}", path)
        return kind(name, path, place.descriptor, owned=False)
    if place.error is not None:
        raise Refused(f"cannot write {name}: {place.error.strerror}", path)
    if not place.follow and place.status is not None and stat.S_ISLNK(place.status.st_mode):
        raise link_refusal(name, path)
    if place.regular_or_absent:
        return ReplacedFile(name, place, durable)
    assert place.status is not None
    if stat.S_ISDIR(place.status.st_mode):
        raise Refused(f"cannot write {name}: {os.strerror(errno.EISDIR)}", path)
    try:
        # A device or a named pipe: no truncation, which means nothing for them.
        flags = os.O_WRONLY | os.O_NOCTTY | os.O_CLOEXEC | (0 if place.follow else os.O_NOFOLLOW)
        if stat.S_ISFIFO(place.status.st_mode):
            fd = _open_pipe(place.spelling, flags)
        else:
            fd = os.open(place.spelling, flags)
    except OSError as error:
        if error.errno == errno.ELOOP and not place.follow:
            raise link_refusal(name, path) from error
        raise Refused(f"cannot write {name}: {error.strerror}", path) from error
    return kind(name, path, fd, owned=True)


def _open_pipe(path: str, flags: int) -> int:
    """Opens a named pipe for writing once it has a reader. A blocking open would
    wait in the system, where no signal handler runs if the signal went to
    another thread; tried without blocking, again and again, the wait leaves
    room for the handlers of the stopping signals between two tries."""
    while True:
        try:
            fd = os.open(path, flags | os.O_NONBLOCK)
        except OSError as error:
            if error.errno != errno.ENXIO:
                raise
            time.sleep(_READER_WAIT_SECONDS)
            continue
        os.set_blocking(fd, True)
        return fd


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
            # Imported here: a run whose targets are files never needs it.
            import tempfile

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


class StreamedTarget(Target):
    """A descriptor written in place as the run goes (a trace that is a pipe, a
    terminal or a device): in bounded memory, and a reader sees what a failed
    run wrote before it failed. Written at its current position, so an
    appending redirection keeps what it held."""

    def __init__(self, name: str, path: str | None, fd: int, owned: bool) -> None:
        self.name = name
        self.path = path
        self._fd = fd
        self._owned = owned
        self.stream = open(fd, "wb", closefd=False)

    def fileno(self) -> int:
        return self._fd

    def write(self, data: bytes) -> None:
        try:
            self.stream.write(data)
        except BrokenPipeError:
            raise ReaderGone(self.path) from None
        except OSError as error:
            raise self.write_error(error.strerror) from error

    def flush(self) -> None:
        try:
            self.stream.flush()
        except BrokenPipeError:
            raise ReaderGone(self.path) from None
        except OSError as error:
            raise self.write_error(error.strerror) from error

    def deliver(self) -> None:
        """Writes what is still buffered."""
        self.flush()

    def discard(self) -> None:
        # What the run wrote stays written, as far as it got.
        with contextlib.suppress(OSError, ValueError):
            self.stream.flush()
        super().discard()
        if self._owned:
            self._owned = False
            with contextlib.suppress(OSError):
                os.close(self._fd)


def is_null_device(status: os.stat_result | None) -> bool:
    """Whether `status` is that of the null device, which discards what it is given."""
    if status is None or not stat.S_ISCHR(status.st_mode):
        return False
    try:
        null = os.stat(os.devnull)
    except OSError:
        return False
    return stat.S_ISCHR(null.st_mode) and status.st_rdev == null.st_rdev


def random_hex(size: int) -> str:
    """`size` random bytes from the system, in hexadecimal: what `secrets.token_hex`
    gives, without the import of `secrets` (and of `hmac`) at start-up."""
    return os.urandom(size).hex()


def _anonymous_files_supported() -> bool:
    return hasattr(os, "O_TMPFILE") and os.path.isdir("/proc/self/fd")


def writable_folder(folder: str) -> None:
    """Raises OSError unless a new file can be made in `folder`."""
    entry = open_entry(os.path.join(folder, ""), follow=False)
    try:
        if hasattr(os, "O_TMPFILE"):
            try:
                flags = os.O_TMPFILE | os.O_WRONLY | os.O_CLOEXEC
                os.close(os.open(os.curdir, flags, _OWNER_MODE, dir_fd=entry.folder))
                return
            except OSError as error:
                if error.errno not in _NO_ANONYMOUS_FILES:
                    raise
        flags = os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOCTTY | os.O_CLOEXEC
        probe = f".morvex-probe.{random_hex(6)}"
        os.close(os.open(probe, flags, _OWNER_MODE, dir_fd=entry.folder))
        os.unlink(probe, dir_fd=entry.folder)
    finally:
        entry.close()


def link_refusal(name: str, path: str | None) -> Refused:
    """The refusal of a symbolic link where the command makes a name of its own."""
    return Refused(
        f"cannot write {name}: it is a symbolic link, which the command does not follow "
        "in an output folder",
        path,
    )


class ReplacedFile(Target):
    """A regular file, or a path with nothing there yet, replaced by a new file
    made in the same folder and renamed over it. The new file is anonymous while
    the run goes on (O_TMPFILE), so that nothing is left behind even if the
    process is killed; it gets a hidden name only at the commit. Where the file
    system cannot make anonymous files, the hidden name comes first and the
    command removes it when it stops. A symbolic link that the user named is
    followed: the file it points to is replaced and the link kept; one where the
    command makes the name (`follow` false: a file in an output folder) is
    refused. Every step goes through the folder's descriptor."""

    anonymous = _anonymous_files_supported()

    def __init__(self, name: str, place: Place, durable: bool = True) -> None:
        self.name = name
        self.path = place.spelling
        self._follow = place.follow
        self._durable = durable
        self._hidden: str | None = None
        self._kept: str | None = None
        self._had_file = False
        exists = place.status is not None
        try:
            self._entry = open_entry(place.spelling, place.follow)
        except OSError as error:
            raise Refused(f"cannot write {name}: {error.strerror}", self.path) from error
        # Short enough that the hidden names fit where the target's own name does.
        self._hidden_stem = self._entry.name[:_HIDDEN_STEM_LENGTH]
        try:
            if exists:
                self._check_writable()
            try:
                self.stream = os.fdopen(self._new_file(exists), "wb")
            except OSError as error:
                reason = error.strerror
                if exists:
                    reason = f"{reason} (it is replaced by a new file made in its folder)"
                raise Refused(f"cannot write {name}: {reason}", self.path) from error
        except BaseException:
            self._entry.close()
            raise

    def _check_writable(self) -> None:
        """Refuses a file that the shell's `>` could not open for writing either."""
        flags = os.O_WRONLY | os.O_NOCTTY | os.O_CLOEXEC | (0 if self._follow else os.O_NOFOLLOW)
        try:
            os.close(os.open(self._entry.name, flags, dir_fd=self._entry.folder))
        except OSError as error:
            if error.errno == errno.ELOOP and not self._follow:
                raise link_refusal(self.name, self.path) from error
            raise Refused(f"cannot write {self.name}: {error.strerror}", self.path) from error

    def _new_file(self, exists: bool) -> int:
        """The new file, made with the mode a new file gets from the shell, which
        the system works out from the process's umask; a named one that will
        replace a file has only its owner's mode until the commit gives it that
        file's mode."""
        folder = self._entry.folder
        if self.anonymous:
            try:
                flags = os.O_TMPFILE | os.O_WRONLY | os.O_CLOEXEC
                return os.open(os.curdir, flags, _NEW_MODE, dir_fd=folder)
            except OSError as error:
                if error.errno not in _NO_ANONYMOUS_FILES:
                    raise
        flags = os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOCTTY | os.O_CLOEXEC
        while True:
            hidden = self._hidden_name("part")
            try:
                fd = os.open(hidden, flags, _OWNER_MODE if exists else _NEW_MODE, dir_fd=folder)
            except FileExistsError:
                continue
            self._hidden = hidden
            return fd

    def _hidden_name(self, kind: str) -> str:
        return f".{self._hidden_stem}.{random_hex(4)}.{kind}"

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
            replaced = os.stat(
                self._entry.name, dir_fd=self._entry.folder, follow_symlinks=self._follow
            )
        except FileNotFoundError:
            return
        if not stat.S_ISREG(replaced.st_mode):
            # A link planted since the run began: it is replaced, nothing taken from it.
            return
        try:
            os.fchown(fd, replaced.st_uid, replaced.st_gid)
        except PermissionError:
            # Only root gives a file away; a group of the user's own is kept.
            with contextlib.suppress(PermissionError):
                os.fchown(fd, -1, replaced.st_gid)
        # After the owner: a change of owner clears the set-user-ID bits.
        os.fchmod(fd, stat.S_IMODE(replaced.st_mode))

    def check_folder(self) -> None:
        """Refuses the commit when the target's name no longer leads to the folder
        the new file was made in (the folder was removed, moved or replaced)."""
        try:
            now = open_entry(self.path or "", self._follow)
        except OSError as error:
            raise self.write_error(error.strerror) from error
        try:
            if not self._entry.same_folder(now):
                raise self.write_error("its folder was moved or replaced during the run")
        finally:
            now.close()

    def name_new_file(self) -> None:
        """Gives the new file its hidden name beside the target, if it has none yet."""
        if self._hidden is not None:
            return
        # The link is made through the descriptor's entry in /proc, followed
        # (linkat with AT_SYMLINK_FOLLOW, which a folder descriptor asks for).
        try:
            descriptors = os.open("/proc/self/fd", os.O_RDONLY | os.O_DIRECTORY | os.O_CLOEXEC)
            try:
                fd = str(self.stream.fileno())
                self._hidden = self._link_hidden(fd, descriptors, "part", follow=True)
            finally:
                os.close(descriptors)
        except OSError as error:
            raise self.write_error(error.strerror) from error

    def _link_hidden(self, source: str, source_folder: int, kind: str, follow: bool) -> str:
        while True:
            hidden = self._hidden_name(kind)
            try:
                os.link(
                    source,
                    hidden,
                    src_dir_fd=source_folder,
                    dst_dir_fd=self._entry.folder,
                    follow_symlinks=follow,
                )
            except FileExistsError:
                continue
            return hidden

    def install(self) -> None:
        """Renames the named new file over the target, keeping the file it replaces
        under a hidden name until `finish` or `restore`."""
        assert self._hidden is not None
        folder, name = self._entry.folder, self._entry.name
        try:
            try:
                self._kept = self._link_hidden(name, folder, "old", follow=False)
            except FileNotFoundError:
                self._had_file = False
            except OSError:
                # No hard link here (the file system, or a file of another owner
                # under protected links): the old file is moved aside instead, which
                # leaves the name empty for the moment between the two renames.
                self._kept = self._hidden_name("old")
                os.rename(name, self._kept, src_dir_fd=folder, dst_dir_fd=folder)
                self._had_file = True
            else:
                self._had_file = True
            os.replace(self._hidden, name, src_dir_fd=folder, dst_dir_fd=folder)
        except OSError as error:
            self.restore()
            raise self.write_error(error.strerror) from error
        self._hidden = None

    def restore(self) -> None:
        """Puts back what `install` replaced: the old file, or no file."""
        folder, name = self._entry.folder, self._entry.name
        with contextlib.suppress(OSError):
            if self._kept is not None:
                if self._still_in_place(self._kept):
                    # Kept by a link while the rename failed: the name holds it still,
                    # and a rename between two links of one file would do nothing.
                    os.unlink(self._kept, dir_fd=folder)
                else:
                    os.replace(self._kept, name, src_dir_fd=folder, dst_dir_fd=folder)
                self._kept = None
            elif not self._had_file and self._hidden is None:
                os.unlink(name, dir_fd=folder)

    def _still_in_place(self, kept: str) -> bool:
        folder = self._entry.folder
        try:
            there = os.stat(self._entry.name, dir_fd=folder, follow_symlinks=False)
        except FileNotFoundError:
            return False
        held = os.stat(kept, dir_fd=folder, follow_symlinks=False)
        return (there.st_dev, there.st_ino) == (held.st_dev, held.st_ino)

    def finish(self) -> None:
        """Drops the old file kept by `install`; the rename is made durable with its
        folder's batch (see `folder_syncs`)."""
        if self._kept is not None:
            with contextlib.suppress(OSError):
                os.unlink(self._kept, dir_fd=self._entry.folder)
            self._kept = None
        if self._durable:
            with contextlib.suppress(OSError):
                folder_syncs.PENDING.renamed_in(self._entry.folder)

    def discard(self) -> None:
        super().discard()
        folder = self._entry.folder
        for hidden in (self._hidden, self._kept):
            if hidden is not None:
                with contextlib.suppress(OSError):
                    os.unlink(hidden, dir_fd=folder)
        self._hidden = self._kept = None
        self._entry.close()
