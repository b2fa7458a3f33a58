"""The trace page as one more target of a run: the engine's lines of each text are caught
on their way to the trace, and the page drawn from them is written at the end."""

from __future__ import annotations

import tempfile

import morvex
from morvex_tools.errors import MorvexError, Refused, WriteFailed
from morvex_tools.files.targets import Target
from morvex_tools.trace.view import TraceView, write_trace_html

_HOLDING = "cannot hold the engine's diagnostic lines in a temporary file"


class TracePageTarget(Target):
    """Stands where the run's trace stands while a text is analysed: the engine's
    lines land in a temporary file, then go on to the trace (if any) and into
    the page."""

    name = "the engine's diagnostic lines"

    def __init__(self, page: Target, trace: Target | None, rules: dict[str, str]) -> None:
        self._page = page
        self._trace = trace
        self._view = TraceView(rules)
        try:
            self.stream = tempfile.TemporaryFile(prefix="morvex-")
        except OSError as error:
            raise Refused(f"{_HOLDING}: {error.strerror}") from None

    def write_error(self, reason: str | None) -> MorvexError:
        return WriteFailed(f"{_HOLDING}: {reason}")

    def add_text(self, text: str, name: str) -> None:
        """Takes the lines printed while `text` was analysed; `name` is how
        messages call the input it came from."""
        self.flush()
        try:
            self.stream.seek(0)
            lines = self.stream.read()
            self.stream.seek(0)
            self.stream.truncate()
        except OSError as error:
            raise self.write_error(error.strerror) from None
        if self._trace is not None:
            self._trace.write(lines)
        self._view.add_text(morvex.tokenize(text), lines, source=name)

    def write_page(self) -> None:
        write_trace_html(self._page, self._view)
