"""How the signals that stop a run (SIGINT, SIGTERM, SIGHUP) are taken while it has
files in the making, and how they are held off while its files are renamed."""

from __future__ import annotations

import contextlib
import signal
from collections.abc import Callable, Iterator
from types import FrameType, TracebackType

STOPPING_SIGNALS = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)

Handler = Callable[[int, FrameType | None], object] | int | signal.Handlers | None


class Interrupted(BaseException):
    """SIGINT, SIGTERM or SIGHUP arrived. A BaseException, so that no `except
    Exception` on the way stops it before the run's temporary files are removed."""

    def __init__(self, signal_number: int) -> None:
        super().__init__(signal_number)
        self.signal_number = signal_number


def _raise_interrupted(signal_number: int, frame: FrameType | None) -> None:
    raise Interrupted(signal_number)


class StopSignals:
    """While a run has no named temporary file, a process that ends leaves nothing
    behind (its new files are anonymous until the commit), so a stopping signal
    keeps its default action and ends the process at once, even in the middle of
    a long call into the module. Once `cleanup_needed` is called, the signal
    raises `Interrupted` instead, so that the named files are removed first; it
    then waits for a call into the module to return. A signal that was ignored
    when the command started (`nohup`, a script's background job) stays ignored.
    Leaving the block restores the handlers found on entering it."""

    def __init__(self) -> None:
        self._previous: dict[int, Handler] = {}

    def __enter__(self) -> StopSignals:
        for signal_number in STOPPING_SIGNALS:
            handler = signal.getsignal(signal_number)
            if handler is not signal.SIG_IGN:
                self._previous[signal_number] = handler
                signal.signal(signal_number, signal.SIG_DFL)
        return self

    def cleanup_needed(self) -> None:
        for signal_number in self._previous:
            signal.signal(signal_number, _raise_interrupted)

    def __exit__(
        self,
        kind: type[BaseException] | None,
        error: BaseException | None,
        traceback: TracebackType | None,
    ) -> None:
        for signal_number, handler in self._previous.items():
            signal.signal(signal_number, handler)
        self._previous.clear()


@contextlib.contextmanager
def signals_held() -> Iterator[None]:
    """Holds the stopping signals off during the block; one that arrived meanwhile
    is delivered after it."""
    previous = signal.pthread_sigmask(signal.SIG_BLOCK, STOPPING_SIGNALS)
    try:
        yield
    finally:
        signal.pthread_sigmask(signal.SIG_SETMASK, previous)
