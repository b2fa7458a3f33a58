"""The faults the command reports, each in one line, and the exit status each one gives."""

from __future__ import annotations

from collections.abc import Sequence
from dataclasses import dataclass


class Fault(Exception):
    """A fault shown to the user as one line; `status` is the command's exit status."""

    status = 1


@dataclass(frozen=True)
class Failure:
    """An input left out of a run: the input as it was given, the line that says
    why (it names the file) and the exit status that fault gives."""

    file: str
    message: str
    status: int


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


class RunStopped(Fault):
    """An input could not be analysed and the run was not to go on without it:
    pending work was cancelled and the run's output and trace were left as they
    were (documents already finished in an output folder stay, whole). `failures`
    holds the fault of each input that failed before the run stopped."""

    def __init__(self, failures: Sequence[Failure]) -> None:
        super().__init__(failures[0].message)
        self.failures = tuple(failures)
        self.status = failures[0].status
