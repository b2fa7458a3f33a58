"""The runner that analyses a run's texts in this process, one after the other, writing
straight into the run's own output and trace, and drawing its HTML page."""

from __future__ import annotations

from collections.abc import Iterator, Sequence

from morvex_tools.corpus.analyse_text import NativeReports
from morvex_tools.corpus.tasks import FileResult, FileTask, write_own_outputs
from morvex_tools.files.inputs import CheckedInput
from morvex_tools.files.standard_streams import StartUp
from morvex_tools.files.targets import Target
from morvex_tools.files.transaction import Transaction


class InProcessRunner:
    """Runs tasks whose inputs were read and checked already (`texts`, by input
    number), in the order given. Each text's document goes to `output` or to the
    task's own file, its groups to `chunks` or to the task's own file; with an
    HTML `page`, the engine's lines pass through it on their way to `trace`."""

    def __init__(
        self,
        texts: dict[int, CheckedInput],
        rules: dict[str, str],
        start: StartUp,
        transaction: Transaction,
        output: Target | None,
        trace: Target | None,
        page: Target | None,
        chunks: Target | None = None,
    ) -> None:
        self._texts = texts
        self._rules = rules
        self._start = start
        self._transaction = transaction
        self._output = output
        self._trace = trace
        self._chunks = chunks
        self._reports = NativeReports()
        self._page = None
        if page is not None:
            # Imported only for a page: drawing one takes more than the rest of the command.
            from morvex_tools.trace.page_target import TracePageTarget

            self._page = TracePageTarget(page, trace, rules)

    def results(self, tasks: Sequence[FileTask]) -> Iterator[FileResult]:
        for task in tasks:
            checked = self._texts.pop(task.number)
            content = checked.text(self._start)
            tokens = write_own_outputs(
                task,
                content,
                self._rules,
                self._reports,
                self._transaction.nested(),
                self._output,
                self._trace if self._page is None else self._page,
                self._chunks,
            )
            if self._page is not None:
                self._page.add_text(content, checked.name)
            yield FileResult(task.number, task.size, tokens)

    def close(self) -> None:
        """Writes the page, once every text is in."""
        if self._page is not None:
            self._page.write_page()
        self.stop()

    def stop(self) -> None:
        self._reports.close()
        if self._page is not None:
            self._page.discard()
            self._page = None
