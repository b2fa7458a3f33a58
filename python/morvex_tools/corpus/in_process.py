"""The runner that analyses a run's texts in this process, one after the other, each read
once and checked as its turn comes, writing straight into the run's own output and trace,
and drawing its HTML page."""

from __future__ import annotations

from collections.abc import Iterator, Sequence

from morvex_tools.corpus.tasks import FileResult, FileTask, write_own_outputs
from morvex_tools.errors import Refused
from morvex_tools.files.inputs import read_whole
from morvex_tools.files.places import Place
from morvex_tools.files.standard_streams import StartUp
from morvex_tools.files.targets import Target
from morvex_tools.files.transaction import Transaction


class InProcessRunner:
    """Runs tasks whose inputs are at `places` (by input number), in the order
    given. Each text's document goes to `output` or to the task's own file, its
    groups to `chunks` or to the task's own file, and to the HTML `page` if given."""

    def __init__(
        self,
        places: dict[int, Place],
        rules: dict[str, str],
        start: StartUp,
        transaction: Transaction,
        output: Target | None,
        trace: Target | None,
        page: Target | None,
        chunks: Target | None = None,
    ) -> None:
        self._places = places
        self._rules = rules
        self._start = start
        self._transaction = transaction
        self._output = output
        self._trace = trace
        self._chunks = chunks
        self._page = None
        if page is not None:
            # Imported only for a page: drawing one takes more than the rest of the command.
            from morvex_tools.trace.page_target import TracePage

            self._page = TracePage(page, rules)

    def results(self, tasks: Sequence[FileTask]) -> Iterator[FileResult]:
        for task in tasks:
            try:
                data, _ = read_whole(self._places.pop(task.number), self._start)
                tokens = write_own_outputs(
                    task,
                    data,
                    self._rules,
                    self._transaction.nested(),
                    self._output,
                    self._trace,
                    self._chunks,
                    self._page,
                )
            except Refused as fault:
                yield FileResult(task.number, error=fault)
                continue
            if self._page is not None:
                self._page.keep()
            yield FileResult(task.number, len(data), tokens)

    def close(self) -> None:
        """Writes the page, once every text is in."""
        if self._page is not None:
            self._page.write_page()
        self.stop()

    def stop(self) -> None:
        self._page = None
