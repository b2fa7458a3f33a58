"""One input's share of a run: read and check the file, analyse its text and write
its outputs, committed together. A worker does it from a task that names the files
and answers with a small record; it never receives or sends a text or a tree."""

from __future__ import annotations

import threading

from morvex_tools.corpus.analyse_text import analyse
from morvex_tools.corpus.parts import writing_into
from morvex_tools.errors import InternalFailure, MorvexError
from morvex_tools.files.inputs import read_whole
from morvex_tools.files.places import locate, locate_made_name
from morvex_tools.files.standard_streams import ALL_OPEN
from morvex_tools.files.targets import Target
from morvex_tools.files.transaction import Transaction
from morvex_tools.records import Record

# Not imported from typing, which takes longer to import than the rest of a run's start.
TYPE_CHECKING = False
if TYPE_CHECKING:
    from morvex_tools.trace.page_target import TracePage


class FileTask(Record):
    """One input and where its outputs go. `number` is the input's place on the
    command line; `path` is what a worker opens (absolute, since a worker may
    run elsewhere); `name` is how messages call it and `source` how the corpus
    document does. `document` and `trace` are the files the task writes (None: it
    writes no trace, or writes into the run's own output or trace); `wrapped`:
    the document goes inside a corpus document. `chunks` is the file of the
    groups the engine found (as `trace`), and `chunks_format` their format when
    the task writes them, to that file or into the run's own. Files that are not `durable` are
    the run's own parts, read again before it ends, and are not synced; they are
    made in the run's private folder `parts`, and only while the task holds it.
    `page` is the file of the text's trace page (None: it has none)."""

    __slots__ = (
        "number",
        "path",
        "name",
        "source",
        "size",
        "document",
        "trace",
        "wrapped",
        "chunks",
        "chunks_format",
        "durable",
        "parts",
        "page",
    )
    number: int
    path: str
    name: str
    source: str
    size: int
    document: str | None
    trace: str | None
    wrapped: bool
    chunks: str | None
    chunks_format: str | None
    durable: bool
    parts: str | None
    page: str | None

    def __init__(
        self,
        number: int,
        path: str,
        name: str,
        source: str,
        size: int,
        document: str | None,
        trace: str | None,
        wrapped: bool,
        chunks: str | None = None,
        chunks_format: str | None = None,
        durable: bool = True,
        parts: str | None = None,
        page: str | None = None,
    ) -> None:
        self.number = number
        self.path = path
        self.name = name
        self.source = source
        self.size = size
        self.document = document
        self.trace = trace
        self.wrapped = wrapped
        self.chunks = chunks
        self.chunks_format = chunks_format
        self.durable = durable
        self.parts = parts
        self.page = page


class FileResult(Record):
    """What a task reports: the bytes and tokens of its text, or the error that
    says why it failed."""

    __slots__ = ("number", "size", "tokens", "error")
    number: int
    size: int
    tokens: int
    error: MorvexError | None

    def __init__(
        self,
        number: int,
        size: int = 0,
        tokens: int = 0,
        error: MorvexError | None = None,
    ) -> None:
        self.number = number
        self.size = size
        self.tokens = tokens
        self.error = error


def internal_failure(task: FileTask, error: BaseException) -> FileResult:
    """The record of a task that failed in a way the task itself did not foresee."""
    message = f"internal failure while analysing {task.name}: {error!r}"
    return FileResult(task.number, error=InternalFailure(message, task.source))


def write_own_outputs(
    task: FileTask, data: bytes, rules: dict[str, str], transaction: Transaction
) -> int:
    """Analyses the text whose bytes are `data` into the task's own files, committed by
    `transaction` once the text is done; returns its number of tokens."""
    with transaction:
        tokens = analyse_into(task, data, rules, transaction)
        commit_own_outputs(task, transaction)
    return tokens


def analyse_into(
    task: FileTask,
    data: bytes,
    rules: dict[str, str],
    transaction: Transaction,
    document: Target | None = None,
    trace: Target | None = None,
    chunks: Target | None = None,
    page: TracePage | None = None,
) -> int:
    """Analyses the text whose bytes are `data` into `document`, `trace` and `chunks`, or
    into the task's own files, opened in `transaction`, where no target is given; returns
    its number of tokens. The commit is left to the caller (see `commit_own_outputs`), and
    so is the end of `transaction`'s block. The run's trace `page`, if given, holds the
    text's groups, for the caller to keep once the text is committed."""
    with writing_into(task.parts, task.name):
        if trace is None and task.trace is not None:
            trace = transaction.open(locate_made_name(task.trace), task.durable)
        if chunks is None and task.chunks is not None:
            chunks = transaction.open(locate_made_name(task.chunks), task.durable)
        if document is None:
            assert task.document is not None
            document = transaction.open(locate_made_name(task.document), task.durable)
    if task.page is None:
        return _analyse(task, data, rules, document, trace, chunks, page)
    return _analyse_with_page(task, data, rules, transaction, document, trace, chunks)


def commit_own_outputs(task: FileTask, transaction: Transaction) -> None:
    """Commits what `analyse_into` wrote for `task`. The trace and the chunks are renamed
    into place before the document, so that a document there has its trace and its chunks
    there."""
    with writing_into(task.parts, task.name):
        transaction.commit()


def _analyse(
    task: FileTask,
    data: bytes,
    rules: dict[str, str],
    document: Target,
    trace: Target | None,
    chunks: Target | None,
    page: TracePage | None = None,
) -> int:
    return analyse(
        data,
        task.name,
        rules,
        document,
        trace,
        task.source,
        task.wrapped,
        chunks,
        task.chunks_format or "conll",
        page,
    )


def _analyse_with_page(
    task: FileTask,
    data: bytes,
    rules: dict[str, str],
    transaction: Transaction,
    document: Target,
    trace: Target | None,
    chunks: Target | None,
) -> int:
    """`analyse`, the groups the engine found also drawn as the text's own trace page."""
    # Imported only for a page: drawing one takes more than the rest of a task.
    from morvex_tools.trace.page_target import TracePage

    assert task.page is not None
    page = TracePage(transaction.open(locate_made_name(task.page), task.durable), rules)
    tokens = _analyse(task, data, rules, document, trace, chunks, page)
    page.keep(page.take_held())
    page.write_page()
    return tokens


def process_file(task: FileTask, rules: dict[str, str]) -> FileResult:
    """A worker's whole task. The stopping signals are taken only on the main
    thread: a thread of a Dask worker leaves them to the worker."""
    take_signals = threading.current_thread() is threading.main_thread()
    try:
        data, _ = read_whole(locate(task.path, 0), ALL_OPEN, name=task.name)
        size = len(data)
        tokens = write_own_outputs(task, data, rules, Transaction(ALL_OPEN, take_signals))
    except MorvexError as error:
        return FileResult(task.number, error=error)
    return FileResult(task.number, size, tokens)


def dask_task(task: FileTask, rules: dict[str, str]) -> FileResult:
    """`process_file` as a Dask task. Tasks in other threads of the worker may
    run at once: the pipeline gives up the interpreter lock and writes only to
    the descriptors it is given."""
    return process_file(task, rules)
