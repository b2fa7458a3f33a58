"""How the signals that stop a run (SIGINT, SIGTERM, SIGHUP) are taken while it has
files in the making, and how they are held off while its files are renamed, whatever
other threads the process runs."""

from __future__ import annotations

import contextlib
import signal
import threading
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
            _set_handler(signal_number, _raise_interrupted)

    def __exit__(
        self,
        kind: type[BaseException] | None,
        error: BaseException | None,
        traceback: TracebackType | None,
    ) -> None:
        for signal_number, handler in self._previous.items():
            _set_handler(signal_number, handler)
        self._previous.clear()


class _Deferral:
    """The state of `signals_held` in the main thread: how deep the blocks are,
    the handlers they stand in for, and the signals that arrived meanwhile."""

    depth = 0
    replaced: dict[int, Handler] = {}
    arrived: list[int] = []


def _set_handler(signal_number: int, handler: Handler) -> None:
    """Sets the handler of a stopping signal, or, inside `signals_held`, the one
    that takes over when the block ends."""
    if _Deferral.depth and signal_number in _Deferral.replaced:
        _Deferral.replaced[signal_number] = handler
    else:
        signal.signal(signal_number, handler)


def _record(signal_number: int, frame: FrameType | None) -> None:
    _Deferral.arrived.append(signal_number)


@contextlib.contextmanager
def signals_held() -> Iterator[None]:
    """Holds the stopping signals off during the block: one that arrives meanwhile
    takes effect when the block ends, as the handler found on entering it says.
    In the main thread, where Python runs every signal handler whichever thread
    the system gave the signal to, the handler is replaced by one that records
    the signal; other threads can set no handler, and block the signals in their
    own mask instead. A signal ignored stays ignored."""
    if threading.current_thread() is not threading.main_thread():
        previous = signal.pthread_sigmask(signal.SIG_BLOCK, STOPPING_SIGNALS)
        try:
            yield
        finally:
            signal.pthread_sigmask(signal.SIG_SETMASK, previous)
        return
    if _Deferral.depth == 0:
        for signal_number in STOPPING_SIGNALS:
            handler = signal.getsignal(signal_number)
            # None: a handler set outside Python, which cannot be set back.
            if handler is not signal.SIG_IGN and handler is not None:
                _Deferral.replaced[signal_number] = handler
                signal.signal(signal_number, _record)
    _Deferral.depth += 1
    try:
        yield
    finally:
        _Deferral.depth -= 1
        if _Deferral.depth == 0:
            _deliver_deferred()


def _deliver_deferred() -> None:
    handlers = dict(_Deferral.replaced)
    _Deferral.replaced.clear()
    for signal_number, handler in handlers.items():
        signal.signal(signal_number, handler)
    arrived = list(dict.fromkeys(_Deferral.arrived))
    _Deferral.arrived.clear()
    for signal_number in arrived:
        handler = handlers[signal_number]
        if callable(handler):
            handler(signal_number, None)
        else:
            # The default action, which ends the process.
            signal.raise_signal(signal_number)
