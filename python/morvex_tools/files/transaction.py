"""The targets of one run, committed together only once everything succeeded, and
left as they were otherwise."""

from __future__ import annotations

import os
import threading
from collections.abc import Callable
from types import TracebackType

from morvex_tools.errors import Refused
from morvex_tools.files.places import Place
from morvex_tools.files.shown_names import shown_name
from morvex_tools.files.signals import StopSignals, signals_held
from morvex_tools.files.standard_streams import StartUp
from morvex_tools.files.targets import (
    HeldBackStream,
    ReplacedFile,
    StreamedTarget,
    Target,
    open_target,
    random_hex,
)


class Transaction:
    """Opens targets and commits them all at once; leaving the `with` block without
    a commit (a fault, an exception, a signal) discards every one of them. Inside
    the block, the stopping signals are taken as `StopSignals` says, unless
    `take_signals` is false (a program that calls the library keeps its own
    handlers). What `cleanup` registers runs when the block ends, in any case,
    last registered first. `start` says which standard descriptors the process
    found closed: no target is written through them."""

    def __init__(
        self,
        start: StartUp,
        take_signals: bool = True,
        outer_signals: StopSignals | None = None,
    ) -> None:
        self._start = start
        self._targets: list[Target] = []
        self._cleanups: list[Callable[[], object]] = []
        self._owns_signals = take_signals
        self._signals = StopSignals() if take_signals else outer_signals
        self._preparing: _Preparing | None = None

    def nested(self) -> Transaction:
        """A transaction for some of the run's files that is committed on its own,
        inside this one's block, under this one's handling of the signals."""
        return Transaction(self._start, take_signals=False, outer_signals=self._signals)

    def __enter__(self) -> Transaction:
        if self._signals is not None and self._owns_signals:
            self._signals.__enter__()
        return self

    def __exit__(
        self,
        kind: type[BaseException] | None,
        error: BaseException | None,
        traceback: TracebackType | None,
    ) -> None:
        try:
            with signals_held():
                self.discard()
                while self._cleanups:
                    self._cleanups.pop()()
        finally:
            if self._signals is not None and self._owns_signals:
                self._signals.__exit__(kind, error, traceback)

    def _cleanup_needed(self) -> None:
        if self._signals is not None:
            self._signals.cleanup_needed()

    def open(self, place: Place, durable: bool = True, as_it_goes: bool = False) -> Target:
        """The target at `place` (see `open_target`)."""
        if not place.replaced:
            # Written in place, through a descriptor: nothing is named, and the
            # stopping signals must end a wait for a pipe's reader.
            target = open_target(place, self._start, durable, as_it_goes)
            self._targets.append(target)
            return target
        # Held, so that no signal comes between a named temporary file and the
        # record that removes it.
        with signals_held():
            target = open_target(place, self._start, durable)
            self._targets.append(target)
            if isinstance(target, ReplacedFile) and target.named:
                self._cleanup_needed()
        return target

    def cleanup(self, action: Callable[[], object]) -> None:
        """Runs `action` when the block ends; from now on a stopping signal lets it run."""
        self._cleanups.append(action)
        self._cleanup_needed()

    def private_folder(self, location: str) -> str:
        """A new folder of the run's own in `location`, removed with all it holds
        when the block ends."""
        with signals_held():
            try:
                folder = _new_folder(location)
            except OSError as error:
                raise Refused(
                    f"cannot make a temporary folder in {shown_name(location)}: {error.strerror}"
                ) from error
            self.cleanup(lambda: _remove_tree(folder))
        return folder

    def prepare_ahead(self) -> bool:
        """Starts writing out the new files and making them durable (their syncs) in a
        thread of their own, so that the syncs overlap the run's next work; `commit`
        waits for them, and so does `discard` before it closes the files. No target
        may be opened or written after this. False when there is nothing to sync, or
        no thread can be started (a limit of the system): the commit syncs them."""
        replaced = self._replaced()
        if replaced and self._preparing is None:
            try:
                self._preparing = _Preparing(replaced)
            except RuntimeError:
                return False
        return self._preparing is not None

    def _replaced(self) -> list[ReplacedFile]:
        return [target for target in self._targets if isinstance(target, ReplacedFile)]

    def commit(self) -> None:
        """All or nothing, as far as the file system allows. What can fail comes
        before the first rename: the new files are written out and every target's
        folder checked, what is held back for descriptors is written to them in
        the order the targets were opened, and every new file is named beside its
        target. Then the new files are renamed over their targets, each replaced
        file kept under a hidden name until all renames succeeded; if one fails,
        those already renamed are put back. The stopping signals are held off
        from the naming on."""
        replaced = self._replaced()
        preparing = self._preparing
        if preparing is not None:
            preparing.wait()
            self._preparing = None
        for target in replaced:
            if preparing is None:
                target.prepare()
            target.check_folder()
        for held_back in self._targets:
            if isinstance(held_back, (HeldBackStream, StreamedTarget)):
                held_back.deliver()
        with signals_held():
            for target in replaced:
                target.name_new_file()
            installed: list[ReplacedFile] = []
            try:
                for target in replaced:
                    target.install()
                    installed.append(target)
            except BaseException:
                for target in reversed(installed):
                    target.restore()
                raise
            for target in replaced:
                target.finish()

    def discard(self) -> None:
        with signals_held():
            if self._preparing is not None:
                # Closed only once the thread is done with them; its error, if
                # any, is the run's no longer.
                self._preparing.wait(quietly=True)
                self._preparing = None
            for target in self._targets:
                target.discard()
            self._targets.clear()


class _Preparing:
    """`ReplacedFile.prepare` of some new files, run in a thread of its own."""

    def __init__(self, targets: list[ReplacedFile]) -> None:
        self._targets = targets
        self._error: BaseException | None = None
        self._thread = threading.Thread(target=self._prepare, name="morvex-sync")
        self._thread.start()

    def _prepare(self) -> None:
        try:
            for target in self._targets:
                target.prepare()
        except BaseException as error:
            self._error = error

    def wait(self, quietly: bool = False) -> None:
        """Waits until the files are prepared; raises the error that stopped it,
        unless `quietly`."""
        self._thread.join()
        if self._error is not None and not quietly:
            raise self._error


def _remove_tree(folder: str) -> None:
    # Imported here: most runs make no private folder.
    import shutil

    shutil.rmtree(folder, ignore_errors=True)


def _new_folder(location: str) -> str:
    """A new folder in `location`, named as given (not made absolute, which a deep
    working folder would make too long to open), for its owner alone."""
    while True:
        folder = os.path.join(location, f".morvex-{random_hex(6)}")
        try:
            os.mkdir(folder, 0o700)
        except FileExistsError:
            continue
        return folder
