"""The trace page as one more target of a run: each text's groups, as the pipeline module
lists them while it analyses the text, are kept, and the page drawn from them is written at
the end."""

from __future__ import annotations

from morvex_tools import _pipeline
from morvex_tools.analysis.engine_run import EngineRun
from morvex_tools.files.targets import Target
from morvex_tools.trace.view import TraceView, write_trace_html


class TracePage:
    """The page of a run's texts, written into `page`. The run of a text is held apart
    until the text's outputs are committed, so that a text the run refuses stays out."""

    def __init__(self, page: Target, rules: dict[str, str]) -> None:
        self._page = page
        self._view = TraceView(rules)
        self._held: tuple[EngineRun, str] | None = None

    def hold(self, result: _pipeline.Result, name: str) -> None:
        """Takes the pipeline's run of one text, made with its match records and tokens;
        `name` is how messages call the input it came from."""
        assert result.tokens is not None and result.matches is not None
        # The tree's levels: the tokens' and one per step.
        self._held = (EngineRun(result.tokens, result.matches, result.levels - 1), name)

    def keep(self) -> None:
        """Puts the text held last on the page."""
        if self._held is not None:
            self._view.add_run(*self._held)
            self._held = None

    def write_page(self) -> None:
        write_trace_html(self._page, self._view)
