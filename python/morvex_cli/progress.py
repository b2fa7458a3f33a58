"""The progress line of a run over several texts."""

from __future__ import annotations

import sys

from morvex_cli.names import shown_name


class Progress:
    """One self-overwriting status line on standard error, shown only for
    several inputs and only when standard error is a terminal."""

    def __init__(self, total: int) -> None:
        self.total = total
        self.shown = total > 1 and sys.stderr is not None and sys.stderr.isatty()

    def step(self, number: int, name: str) -> None:
        if self.shown:
            sys.stderr.write(f"\rmorvex: [{number}/{self.total}] {shown_name(name)}\x1b[K")
            sys.stderr.flush()

    def close(self) -> None:
        if self.shown:
            sys.stderr.write("\n")
            sys.stderr.flush()
            self.shown = False
