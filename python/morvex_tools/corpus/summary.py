"""What a run over a corpus did, as a record for programs and as one line for people."""

from __future__ import annotations

from dataclasses import dataclass

from morvex_tools.errors import FileFault

MEGABYTE = 1_000_000


def _counted(number: int, noun: str) -> str:
    return f"{number:,} {noun}{'' if number == 1 else 's'}"


@dataclass(frozen=True)
class Summary:
    """The files analysed and written, their bytes and tokens, the wall time of the
    whole run in seconds (start-up included), the inputs left out, and the inputs
    skipped because an earlier run had written their documents (resume)."""

    files: int
    bytes: int
    tokens: int
    seconds: float
    failures: tuple[FileFault, ...] = ()
    skipped: int = 0

    @property
    def megabytes_per_second(self) -> float:
        return self.bytes / MEGABYTE / self.seconds if self.seconds > 0 else 0.0

    def line(self) -> str:
        """`28 files, 2.9 MB, 570,547 tokens in 0.40 s (7.3 MB/s), 0 failures`"""
        line = (
            f"{_counted(self.files, 'file')}, {self.bytes / MEGABYTE:,.1f} MB, "
            f"{_counted(self.tokens, 'token')} in {self.seconds:.2f} s "
            f"({self.megabytes_per_second:,.1f} MB/s), {_counted(len(self.failures), 'failure')}"
        )
        if self.skipped:
            line += f", {self.skipped:,} skipped (done before)"
        return line
