"""What a run over a corpus did, as a record for programs and as one line for people."""

from __future__ import annotations

from morvex_tools.errors import FileFault
from morvex_tools.records import Record

MEGABYTE = 1_000_000


def counted(number: int, noun: str) -> str:
    return f"{number:,} {noun}{'' if number == 1 else 's'}"


class Summary(Record):
    """The files analysed and written, their bytes and tokens, the wall time of the
    whole run in seconds (start-up included), the inputs left out, and the inputs
    skipped because an earlier run had written their documents (resume)."""

    __slots__ = ("files", "bytes", "tokens", "seconds", "failures", "skipped")
    files: int
    bytes: int
    tokens: int
    seconds: float
    failures: tuple[FileFault, ...]
    skipped: int

    def __init__(
        self,
        files: int,
        bytes: int,
        tokens: int,
        seconds: float,
        failures: tuple[FileFault, ...] = (),
        skipped: int = 0,
    ) -> None:
        self.files = files
        self.bytes = bytes
        self.tokens = tokens
        self.seconds = seconds
        self.failures = failures
        self.skipped = skipped

    @property
    def megabytes_per_second(self) -> float:
        return self.bytes / MEGABYTE / self.seconds if self.seconds > 0 else 0.0

    def line(self) -> str:
        """`28 files, 2.9 MB, 570,547 tokens in 0.40 s (7.3 MB/s), 0 failures`"""
        line = (
            f"{counted(self.files, 'file')}, {self.bytes / MEGABYTE:,.1f} MB, "
            f"{counted(self.tokens, 'token')} in {self.seconds:.2f} s "
            f"({self.megabytes_per_second:,.1f} MB/s), {counted(len(self.failures), 'failure')}"
        )
        if self.skipped:
            line += f", {self.skipped:,} skipped (done before)"
        return line
