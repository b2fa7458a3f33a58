"""One run over one text or a corpus: every name located and every refusal made
before the first text is read; the texts analysed by one of three runners (this
process, local worker processes, a Dask cluster) behind one loop; the run's own
output and trace committed together at the end."""

from __future__ import annotations

import contextlib
import functools
import os
import stat
import time
from collections.abc import Iterator, Mapping, Sequence

from morvex_tools.corpus.document import CORPUS_END, CORPUS_START
from morvex_tools.corpus.parts import Parts, remove_private_folder
from morvex_tools.corpus.plan import Plan, PlannedInput, Request, make_plan, refuse_bad_request
from morvex_tools.corpus.progress import Progress
from morvex_tools.corpus.rules import checked_rules, load_rules
from morvex_tools.corpus.summary import Summary, counted
from morvex_tools.corpus.tasks import FileResult, FileTask
from morvex_tools.errors import FileFault, MorvexError, Refused, RunStopped, WriteFailed
from morvex_tools.files import folder_syncs
from morvex_tools.files.inputs import read_whole
from morvex_tools.files.places import Place
from morvex_tools.files.shown_names import shown_name
from morvex_tools.files.standard_streams import StartUp
from morvex_tools.files.targets import Target, is_null_device, writable_folder
from morvex_tools.files.transaction import Transaction
from morvex_tools.records import Record

# Not imported from typing, which takes longer to import than the rest of a run's start.
TYPE_CHECKING = False
if TYPE_CHECKING:
    from typing import Protocol

    class Runner(Protocol):
        """Runs tasks and reports each one's record as it is done."""

        def results(self, tasks: Sequence[FileTask]) -> Iterator[FileResult]: ...

        def close(self) -> None: ...

        def stop(self) -> None: ...


class _Tally:
    __slots__ = ("keep_going", "files", "bytes", "tokens", "failures")

    def __init__(self, keep_going: bool) -> None:
        self.keep_going = keep_going
        self.files = 0
        self.bytes = 0
        self.tokens = 0
        self.failures: list[FileFault] = []

    def done(self, size: int, tokens: int) -> None:
        self.files += 1
        self.bytes += size
        self.tokens += tokens

    def failed(self, source: str, error: MorvexError) -> None:
        self.failures.append(FileFault(source, error))
        if not self.keep_going:
            raise RunStopped(self.failures)


def available_cores() -> int:
    """The cores this process may run on."""
    try:
        return len(os.sched_getaffinity(0))
    except AttributeError:
        return os.cpu_count() or 1


def _remove_if_empty(folder: str) -> None:
    with contextlib.suppress(OSError):
        os.rmdir(folder)


def _prepare_folder(folder: str, transaction: Transaction) -> None:
    """Makes `folder` when it is not there (and removes it again if the run leaves
    it empty), and refuses one that cannot be written in."""
    name = shown_name(folder)
    try:
        os.makedirs(folder)
    except FileExistsError:
        pass
    except OSError as error:
        raise Refused(f"cannot make the folder {name}: {error.strerror}", folder) from error
    else:
        transaction.cleanup(lambda: _remove_if_empty(folder))
    try:
        writable_folder(folder)
    except OSError as error:
        raise Refused(f"cannot write in {name}: {error.strerror}", folder) from error


def _prepare_subfolders(plan: Plan, transaction: Transaction) -> None:
    """Makes the sub-folders of the output folders that mirror those of a folder
    named as an input (each removed again if the run leaves it empty)."""
    made = set()
    for planned in plan.inputs:
        for path in (planned.document, planned.trace, planned.page, planned.chunks):
            folder = None if path is None else os.path.dirname(path)
            if folder is None or folder in made:
                continue
            made.add(folder)
            missing = []
            while folder and not os.path.isdir(folder):
                missing.append(folder)
                folder = os.path.dirname(folder)
            for sub in reversed(missing):
                try:
                    os.mkdir(sub)
                except FileExistsError:
                    pass
                except OSError as error:
                    name = shown_name(sub)
                    raise Refused(
                        f"cannot make the folder {name}: {error.strerror}", sub
                    ) from error
                else:
                    transaction.cleanup(functools.partial(_remove_if_empty, sub))


def run(request: Request, start: StartUp) -> Summary:
    """Runs the request. A fault of the run as a whole (a refused request, input or
    target, a failed write of the run's own output) raises a `MorvexError`; a
    fault of one input either stops the run (`RunStopped`) or, with
    `keep_going`, leaves that input out and is listed in the summary."""
    started = time.perf_counter()
    refuse_bad_request(request)
    plan = make_plan(request)
    tally = _Tally(request.keep_going)
    with Transaction(start, request.take_signals) as transaction:
        # The trace first: where both go to one descriptor, its lines come first.
        # A trace that is not a regular file is written as the run goes; one to
        # the null device is not made at all.
        trace = None
        if plan.trace is not None and not is_null_device(plan.trace.status):
            trace = transaction.open(plan.trace, as_it_goes=True)
        chunks = None if plan.chunks is None else transaction.open(plan.chunks)
        output = None if plan.output is None else transaction.open(plan.output)
        html = None if plan.html is None else transaction.open(plan.html)
        for folder in (plan.output_dir, plan.trace_dir, plan.html_dir, plan.chunks_dir):
            if folder is not None:
                _prepare_folder(folder, transaction)
        _prepare_subfolders(plan, transaction)
        if plan.rules is None:
            assert isinstance(request.rules, Mapping)
            rules = checked_rules(dict(request.rules), "rules")
        else:
            rules = load_rules(plan.rules, start)
        todo, skipped = plan.to_do(request.resume)
        if todo:
            ongoing = _Ongoing(
                request, plan, rules, start, transaction, tally, output, trace, html, chunks
            )
            work = ongoing.here(todo) if request.in_process else ongoing.in_workers(todo)
            if work is not None:
                ongoing.run(work)
        if tally.files:
            transaction.commit()
    # What the run renamed into place reaches the disk before it returns.
    folder_syncs.PENDING.sync()
    return Summary(
        tally.files,
        tally.bytes,
        tally.tokens,
        time.perf_counter() - started,
        tuple(tally.failures),
        skipped,
    )


class _Work(Record):
    """The tasks of a run, the runner that runs them, and the parts that the
    tasks write of the run's own output and trace (None: they write none)."""

    __slots__ = ("runner", "tasks", "parts")
    runner: Runner
    tasks: list[FileTask]
    parts: Parts | None

    def __init__(self, runner: Runner, tasks: list[FileTask], parts: Parts | None = None) -> None:
        self.runner = runner
        self.tasks = tasks
        self.parts = parts


def _readable_by_workers(place: Place) -> bool:
    """A regular file, opened by its name. Anything else is read by the parent,
    once, and handed to the workers as a file of the run's own."""
    status = place.status
    return place.descriptor is None and status is not None and stat.S_ISREG(status.st_mode)


class _Ongoing:
    """A run once its targets are open and its rules read: its work made ready for
    one of the runners, then done in one loop. `output`, `trace`, `html` and
    `chunks` are the run's own targets (None for those it does not have)."""

    __slots__ = (
        "request",
        "plan",
        "rules",
        "start",
        "transaction",
        "tally",
        "output",
        "trace",
        "html",
        "chunks",
        "_private_folder",
    )

    def __init__(
        self,
        request: Request,
        plan: Plan,
        rules: dict[str, str],
        start: StartUp,
        transaction: Transaction,
        tally: _Tally,
        output: Target | None,
        trace: Target | None,
        html: Target | None,
        chunks: Target | None,
    ) -> None:
        self.request = request
        self.plan = plan
        self.rules = rules
        self.start = start
        self.transaction = transaction
        self.tally = tally
        self.output = output
        self.trace = trace
        self.html = html
        self.chunks = chunks
        self._private_folder: str | None = None

    def run(self, work: _Work) -> None:
        """The one loop of every run: the tasks handed to the runner, each record
        tallied, each finished input's parts put in place, and the progress shown;
        the documents inside a corpus document when they are several in one."""
        output = self.output if self.plan.wrapped else None
        by_number = {task.number: task for task in work.tasks}
        sizes = sum(task.size for task in work.tasks)
        try:
            if output is not None:
                output.write(CORPUS_START)
            progress = Progress(len(work.tasks), sizes, self.request.progress, self.start)
            try:
                for result in work.runner.results(work.tasks):
                    task = by_number[result.number]
                    if result.error is None:
                        self.tally.done(result.size, result.tokens)
                    else:
                        self.tally.failed(task.source, result.error)
                    if work.parts is not None:
                        work.parts.finished(task.number, result.error is None)
                    progress.advance(task.size)
            finally:
                progress.close()
            work.runner.close()
        except BaseException:
            work.runner.stop()
            raise
        if output is not None:
            output.write(CORPUS_END)

    def _task(
        self,
        planned: PlannedInput,
        path: str,
        size: int,
        document: str | None,
        trace: str | None,
        chunks: str | None,
        durable: bool = True,
        parts: str | None = None,
        page: str | None = None,
    ) -> FileTask:
        writes_chunks = self.chunks is not None or self.plan.chunks_dir is not None
        return FileTask(
            number=planned.number,
            path=path,
            name=planned.name,
            source=planned.place.spelling,
            size=size,
            document=document,
            trace=trace,
            wrapped=self.plan.wrapped,
            chunks=chunks,
            chunks_format=self.request.chunks_format if writes_chunks else None,
            durable=durable,
            parts=parts,
            page=page,
        )

    def here(self, todo: list[PlannedInput]) -> _Work:
        """The inputs analysed one after the other in this process, each read and
        checked as its turn comes, straight into the run's own output and trace."""
        from morvex_tools.corpus.in_process import InProcessRunner

        tasks = []
        for planned in todo:
            status = planned.place.status
            size = status.st_size if status is not None and stat.S_ISREG(status.st_mode) else 0
            path = planned.place.spelling
            tasks.append(
                self._task(
                    planned,
                    path,
                    size,
                    planned.document,
                    planned.trace,
                    planned.chunks,
                    page=planned.page,
                )
            )
        places = {planned.number: planned.place for planned in todo}
        # Not a cleanup of the transaction: while no named file is in the making, a
        # stopping signal ends the process at once, even inside a call to the module.
        runner = InProcessRunner(
            places,
            self.rules,
            self.start,
            self.transaction,
            self.output,
            self.trace,
            self.html,
            self.chunks,
        )
        return _Work(runner, tasks)

    def in_workers(self, todo: list[PlannedInput]) -> _Work | None:
        """Each input analysed by a worker, which checks it and writes its outputs:
        its own files in the output folders, or parts of the run's own output and
        trace that the parent puts together in the order of the inputs."""
        inputs = [handed for planned in todo if (handed := self._hand_over(planned))]
        if not inputs:
            return None
        parts = None
        if self.output is not None or self.trace is not None or self.chunks is not None:
            numbers = [planned.number for planned, _, _ in inputs]
            parts = Parts(self.private_folder(), numbers, self.output, self.trace, self.chunks)
        # Files in the output folders are synced before they are renamed into place,
        # so that one that is there is whole after a crash too; parts need not be.
        durable = self.plan.output_dir is not None
        tasks = []
        for planned, path, size in inputs:
            document = trace_file = chunks_file = None
            if planned.document is not None:
                document = self._for_workers(planned.document)
            elif parts is not None:
                document = parts.document_path(planned.number)
            if planned.trace is not None:
                trace_file = self._for_workers(planned.trace)
            elif parts is not None:
                trace_file = parts.trace_path(planned.number)
            if planned.chunks is not None:
                chunks_file = self._for_workers(planned.chunks)
            elif parts is not None:
                chunks_file = parts.chunks_path(planned.number)
            folder = None if parts is None else self.private_folder()
            page = None if planned.page is None else self._for_workers(planned.page)
            tasks.append(
                self._task(
                    planned, path, size, document, trace_file, chunks_file, durable, folder, page
                )
            )
        return _Work(self._worker_runner(len(tasks)), tasks, parts)

    def _hand_over(self, planned: PlannedInput) -> tuple[PlannedInput, str, int] | None:
        """The input, the file a worker reads and its size; None for an input
        left out. A regular file is read by the worker; anything else is read
        here, then copied into the run's private folder (the worker checks it)."""
        place = planned.place
        if _readable_by_workers(place):
            assert place.status is not None
            return planned, self._for_workers(place.spelling), place.status.st_size
        try:
            data, _ = read_whole(place, self.start)
        except Refused as fault:
            self.tally.failed(place.spelling, fault)
            return None
        copy = os.path.join(self.private_folder(), f"{planned.number}.txt")
        flags = os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW | os.O_CLOEXEC
        try:
            with open(os.open(copy, flags, 0o600), "wb") as file:
                file.write(data)
        except OSError as error:
            raise WriteFailed(
                f"cannot hand {planned.name} over to the workers: {error.strerror}",
                place.spelling,
            ) from error
        return planned, copy, len(data)

    def _for_workers(self, path: str) -> str:
        """`path` as the workers name it: as given for local workers, which run in
        this working folder, however deep it is; absolute for Dask's, which may not."""
        return os.path.abspath(path) if self.request.distributed else path

    def private_folder(self) -> str:
        """The run's private folder, made when first needed: in the output file's
        folder, in the output folder, or, for standard output, where Dask's workers
        see it too (the current folder) or in the temporary folder for local
        workers."""
        if self._private_folder is None:
            if self.plan.output is not None and self.plan.output.replaced:
                location = os.path.dirname(self.plan.output.spelling) or os.curdir
            elif self.plan.output_dir is not None:
                location = self.plan.output_dir
            elif self.request.distributed:
                location = os.curdir
            else:
                import tempfile

                location = tempfile.gettempdir()
            folder = self.transaction.private_folder(location)
            # Before the transaction's own removal: once no task writes in it.
            self.transaction.cleanup(lambda: remove_private_folder(folder))
            self._private_folder = self._for_workers(folder)
        return self._private_folder

    def _worker_runner(self, files: int) -> Runner:
        request, transaction = self.request, self.transaction
        runner: Runner
        if request.distributed:
            from morvex_tools.corpus import dask_runner

            client = request.client
            if client is None:
                assert request.scheduler is not None
                own = dask_runner.connect(request.scheduler)
                transaction.cleanup(own.close)
                client = own.client
            runner = dask_runner.DaskRunner(client, self.rules)
        else:
            from morvex_tools.corpus.pool import WorkerPool

            jobs = request.jobs or available_cores()
            if jobs > files:
                # A worker more than the files would only wait. Asked for by a
                # number beyond the cores too, which no machine here would run
                # at once, it is said; -j 2 over one file is an ordinary call.
                if request.jobs and request.jobs > available_cores():
                    request.notify(
                        f"{counted(files, 'worker')} for {counted(files, 'file')}, "
                        f"not the {request.jobs:,} asked for"
                    )
                jobs = files
            runner = WorkerPool(jobs, self.rules, request.start_method, request.notify)
        transaction.cleanup(runner.stop)
        return runner
