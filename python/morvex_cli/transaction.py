"""The targets of one run, committed together only once everything succeeded, and
left as they were otherwise."""

from __future__ import annotations

from types import TracebackType

from morvex_cli.places import Place
from morvex_cli.signals import StopSignals, signals_held
from morvex_cli.targets import HeldBackStream, ReplacedFile, Target, open_target


class Transaction:
    """Opens targets and commits them all at once; leaving the `with` block without
    a commit (a fault, an exception, a signal) discards every one of them. Inside
    the block, the stopping signals are taken as `StopSignals` says."""

    def __init__(self, closed: frozenset[int]) -> None:
        self._closed = closed
        self._targets: list[Target] = []
        self._signals = StopSignals()

    def __enter__(self) -> Transaction:
        self._signals.__enter__()
        return self

    def __exit__(
        self,
        kind: type[BaseException] | None,
        error: BaseException | None,
        traceback: TracebackType | None,
    ) -> None:
        try:
            self.discard()
        finally:
            self._signals.__exit__(kind, error, traceback)

    def open(self, place: Place) -> Target:
        # Held, so that no signal comes between a named temporary file and the
        # record that removes it.
        with signals_held():
            target = open_target(place, self._closed)
            self._targets.append(target)
            if isinstance(target, ReplacedFile) and target.named:
                self._signals.cleanup_needed()
        return target

    def commit(self) -> None:
        """What can fail comes before the first rename: the new files are written
        out, then what is held back for descriptors is written to them in the
        order the targets were opened, then the new files are named and renamed
        over their targets with the stopping signals held off."""
        replaced = [target for target in self._targets if isinstance(target, ReplacedFile)]
        for target in replaced:
            target.prepare()
        for held_back in self._targets:
            if isinstance(held_back, HeldBackStream):
                held_back.deliver()
        with signals_held():
            for target in replaced:
                target.install()

    def discard(self) -> None:
        with signals_held():
            for target in self._targets:
                target.discard()
            self._targets.clear()
