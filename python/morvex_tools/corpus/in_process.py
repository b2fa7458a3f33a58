"""The runner that analyses a run's texts in this process, one after the other, each read
once and checked as its turn comes, writing straight into the run's own output and trace,
and drawing its HTML page."""

from __future__ import annotations

import collections
import contextlib
from collections.abc import Iterator, Sequence

from morvex_tools.corpus.tasks import FileResult, FileTask, analyse_into, commit_own_outputs
from morvex_tools.errors import Refused
from morvex_tools.files.inputs import read_whole
from morvex_tools.files.places import Place
from morvex_tools.files.signals import signals_held
from morvex_tools.files.standard_streams import StartUp
from morvex_tools.files.targets import Target
from morvex_tools.files.transaction import Transaction

# Not imported from typing, which takes longer to import than the rest of a run's start.
TYPE_CHECKING = False
if TYPE_CHECKING:
    from morvex_tools.trace.page_target import HeldRun, TracePage

# How many texts may wait for their commit while their files are synced: enough for
# the syncs of several files to share the file system's journal commits.
SYNCS_AHEAD = 8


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
        self._page: TracePage | None = None
        if page is not None:
            # Imported only for a page: drawing one takes more than the rest of the command.
            from morvex_tools.trace.page_target import TracePage

            self._page = TracePage(page, rules)

    def results(self, tasks: Sequence[FileTask]) -> Iterator[FileResult]:
        """Each text's own files are synced in a thread of their own while the next
        texts are analysed, and committed, in the order of the texts, once
        `SYNCS_AHEAD` texts wait after them or the run is over: the syncs overlap the
        work and each other. A text's record comes once its files are committed,
        and a text that fails waits for those of the texts before it, as if each
        were done in turn. A text goes on the page once it is committed."""
        waiting: collections.deque[_Waiting] = collections.deque()
        try:
            for task in tasks:
                transaction = self._transaction.nested()
                try:
                    data, _ = read_whole(self._places.pop(task.number), self._start)
                    tokens = self._analyse(task, data, transaction)
                except Refused as fault:
                    while waiting:
                        yield self._commit(waiting.popleft())
                    yield FileResult(task.number, error=fault)
                    continue
                held = None if self._page is None else self._page.take_held()
                syncing = transaction.prepare_ahead()
                waiting.append(_Waiting(task, transaction, len(data), tokens, held))
                # A text with nothing to sync (its document in the run's own output)
                # is committed at once, after those before it.
                while len(waiting) > (SYNCS_AHEAD if syncing else 0):
                    yield self._commit(waiting.popleft())
            while waiting:
                yield self._commit(waiting.popleft())
        finally:
            for left in waiting:
                left.transaction.__exit__(None, None, None)

    def _analyse(self, task: FileTask, data: bytes, transaction: Transaction) -> int:
        """Analyses the text into its targets; its transaction is left open unless
        this fails."""
        with contextlib.ExitStack() as ends:
            ends.enter_context(transaction)
            tokens = analyse_into(
                task,
                data,
                self._rules,
                transaction,
                self._output,
                self._trace,
                self._chunks,
                self._page,
            )
            ends.pop_all()
        return tokens

    def _commit(self, waiting: _Waiting) -> FileResult:
        result = waiting.commit()
        if self._page is not None:
            self._page.keep(waiting.held)
        return result

    def close(self) -> None:
        """Writes the page, once every text is in."""
        if self._page is not None:
            self._page.write_page()
        self.stop()

    def stop(self) -> None:
        self._page = None


class _Waiting:
    """A text analysed whose own files wait for their commit, and its run held for
    the page, if there is one."""

    __slots__ = ("task", "transaction", "size", "tokens", "held")

    def __init__(
        self,
        task: FileTask,
        transaction: Transaction,
        size: int,
        tokens: int,
        held: HeldRun | None,
    ) -> None:
        self.task = task
        self.transaction = transaction
        self.size = size
        self.tokens = tokens
        self.held = held

    def commit(self) -> FileResult:
        # The stopping signals held off once for the renames and the end of the
        # block, rather than once for each.
        with signals_held(), self.transaction:
            commit_own_outputs(self.task, self.transaction)
        return FileResult(self.task.number, self.size, self.tokens)
