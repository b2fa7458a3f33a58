"""The faults the command reports, each in one line, and the exit status each one gives."""

from __future__ import annotations


class Fault(Exception):
    """A fault shown to the user as one line; `status` is the command's exit status."""

    status = 1


class Refused(Fault):
    """The command line, an input or a target cannot be used: the run stops, or does
    not start, and commits nothing."""

    status = 2


class WriteFailed(Fault):
    """Writing a target failed while the run went on or while it was committed."""


class InternalFailure(Fault):
    """The engine or the export failed an internal check, or memory ran out."""


class ReaderGone(Fault):
    """The reader of a pipe went away (`morvex ... | head`): the run stops quietly."""

    def __init__(self) -> None:
        super().__init__("")


class Interrupted(BaseException):
    """SIGINT, SIGTERM or SIGHUP arrived. A BaseException, so that no `except
    Exception` on the way stops it before the run's temporary files are removed."""

    def __init__(self, signal_number: int) -> None:
        super().__init__(signal_number)
        self.signal_number = signal_number
