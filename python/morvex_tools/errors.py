"""The exceptions of the library. Each says in one line what went wrong and names the
file; `path` is that file as it was given (None when the fault is not one file's),
and the exception's cause, where there is one, is the error that the system gave.
Only the command turns them into exit statuses."""

from __future__ import annotations

from collections.abc import Sequence

from morvex_tools.records import Record


class MorvexError(Exception):
    """A fault of a run, told in one line that names the file."""

    def __init__(self, message: str, path: str | None = None) -> None:
        super().__init__(message)
        self.path = path


class Refused(MorvexError):
    """The request, the rules, an input or a target cannot be used: the run stops,
    or does not start, and commits nothing."""


class RulesFileError(Refused, ValueError):
    """A rules file that is not a JSON object of strings to strings."""


class TextFileError(Refused, ValueError):
    """A text file that is not UTF-8."""


class WriteFailed(MorvexError):
    """Writing a target failed while the run went on or while it was committed."""


class ReaderGone(WriteFailed):
    """The reader of a pipe went away (`morvex ... | head`): the command stops quietly."""

    def __init__(self, path: str | None = None) -> None:
        super().__init__("", path)


class InternalFailure(MorvexError):
    """The engine or the export failed an internal check, memory ran out, or a worker
    process could not do its work."""


class FileFault(Record):
    """An input left out of a run: the input as it was given and the fault that
    kept it out, whose message names the file."""

    __slots__ = ("file", "error")
    file: str
    error: MorvexError

    def __init__(self, file: str, error: MorvexError) -> None:
        self.file = file
        self.error = error

    @property
    def message(self) -> str:
        return str(self.error)


class RunStopped(MorvexError):
    """An input could not be analysed and the run was not to go on without it:
    pending work was cancelled and the run's output and trace were left as they
    were (documents already finished in an output folder stay, whole). `failures`
    holds the fault of each input that failed before the run stopped."""

    def __init__(self, failures: Sequence[FileFault]) -> None:
        super().__init__(failures[0].message, failures[0].file)
        self.failures = tuple(failures)
