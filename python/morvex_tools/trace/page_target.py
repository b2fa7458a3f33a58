"""The trace page as one more target of a run: each text's groups, as the pipeline module
lists them while it analyses the text, are kept, and the page drawn from them is written at
the end."""

from __future__ import annotations

from morvex_tools import _pipeline
from morvex_tools.analysis.engine_run import EngineRun
from morvex_tools.files.targets import Target
from morvex_tools.trace.view import TraceView, write_trace_html

# A text's run, as the page takes it, and how messages call its input.
HeldRun = tuple[EngineRun, str]


class TracePage:
    """The page of a run's texts, written into `page`. The run of a text is held apart
    until the text's outputs are committed, so that a text the run refuses stays out."""

    def __init__(self, page: Target, rules: dict[str, str]) -> None:
        self._page = page
        self._view = TraceView(rules)
        self._held: HeldRun | None = None

    def hold(self, result: _pipeline.Result, name: str) -> None:
        """Takes the pipeline's run of one text, made with its match records and tokens;
        `name` is how messages call the input it came from."""
        assert result.tokens is not None and result.matches is not None
        # The tree's levels: the tokens' and one per step.
        self._held = (EngineRun(result.tokens, result.matches, result.levels - 1), name)

    def take_held(self) -> HeldRun | None:
        """The text held last, no longer held: for the caller to `keep` once the text is
        committed, or to drop."""
        held, self._held = self._held, None
        return held

    def keep(self, held: HeldRun | None) -> None:
        """Puts a text taken with `take_held` on the page."""
        if held is not None:
            self._view.add_run(*held)

    def write_page(self) -> None:
        write_trace_html(self._page, self._view)
