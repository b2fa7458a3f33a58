"""One run over one text or a corpus: every name located and every refusal made
before the first text is read; the texts analysed in this process, by local worker
processes or by a Dask cluster; the run's own output and trace committed together
at the end."""

from __future__ import annotations

import contextlib
import os
import stat
import tempfile
import time
from collections.abc import Iterator, Mapping, Sequence
from dataclasses import dataclass, field
from typing import Any, Protocol

from morvex_cli.analysis import NativeReports
from morvex_cli.document import CORPUS_END, CORPUS_START
from morvex_cli.faults import Failure, Refused, RunStopped, WriteFailed
from morvex_cli.inputs import check_inputs, checked_text, input_name, read_whole
from morvex_cli.names import shown_name
from morvex_cli.parts import Parts
from morvex_cli.places import STANDARD_NAME, Place
from morvex_cli.plan import Plan, done_before, make_plan
from morvex_cli.progress import Progress
from morvex_cli.rules import checked_rules, load_rules
from morvex_cli.summary import Summary
from morvex_cli.targets import Target
from morvex_cli.tasks import FileResult, FileTask, write_own_outputs
from morvex_cli.transaction import Transaction


@dataclass(frozen=True)
class Request:
    """What a run is asked to do: the command line's options, or the arguments of
    `run_corpus`. `output` is None when the documents go to `output_dir`; `jobs`
    0 means every core the process may use; `client` is a Dask client, or
    `scheduler` the address of one's scheduler; `progress` None shows the bar
    when standard error is a terminal; `take_signals` is false for a program
    that keeps its own signal handlers; `start_method` starts local workers."""

    rules: str | Mapping[str, str]
    files: Sequence[str]
    output: str | None = STANDARD_NAME
    trace: str | None = None
    output_dir: str | None = None
    trace_dir: str | None = None
    html: str | None = None
    keep_going: bool = False
    resume: bool = False
    jobs: int = 1
    scheduler: str | None = None
    client: Any = None
    progress: bool | None = None
    take_signals: bool = True
    start_method: str = "forkserver"

    @property
    def distributed(self) -> bool:
        return self.client is not None or self.scheduler is not None


class Runner(Protocol):
    """Runs tasks somewhere else than in this process and reports each one's record."""

    def results(self, tasks: Sequence[FileTask]) -> Iterator[FileResult]: ...

    def close(self) -> None: ...

    def stop(self) -> None: ...


@dataclass
class _Tally:
    files: int = 0
    bytes: int = 0
    tokens: int = 0
    failures: list[Failure] = field(default_factory=list)

    def done(self, size: int, tokens: int) -> None:
        self.files += 1
        self.bytes += size
        self.tokens += tokens

    def failed(self, source: str, message: str, status: int, keep_going: bool) -> None:
        self.failures.append(Failure(source, message, status))
        if not keep_going:
            raise RunStopped(self.failures)


def available_cores() -> int:
    """The cores this process may run on."""
    try:
        return len(os.sched_getaffinity(0))
    except AttributeError:
        return os.cpu_count() or 1


def _refuse_bad_request(request: Request) -> None:
    if request.output is None and request.output_dir is None:
        raise Refused("give an output or an output folder")
    if request.output is not None and request.output_dir is not None:
        raise Refused("give an output or an output folder, not both")
    if request.trace is not None and request.trace_dir is not None:
        raise Refused("give a trace or a trace folder, not both")
    if request.resume and request.output_dir is None:
        raise Refused("resuming needs an output folder (--output-dir)")
    if request.jobs < 0:
        raise Refused(f"the number of jobs must be 0 (every core) or more, not {request.jobs}")
    if request.html is not None and (request.jobs != 1 or request.distributed):
        raise Refused("the HTML page is drawn in the command's own process, not by workers")
    if request.html is not None and request.trace_dir is not None:
        raise Refused("the HTML page goes with one trace, not with a trace folder")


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
        raise Refused(f"cannot make the folder {name}: {error.strerror}") from None
    else:
        transaction.cleanup(lambda: _remove_if_empty(folder))
    try:
        tempfile.TemporaryFile(dir=folder).close()
    except OSError as error:
        raise Refused(f"cannot write in {name}: {error.strerror}") from None


def _to_do(request: Request, plan: Plan) -> tuple[list[int], int]:
    """The numbers of the inputs to analyse, and how many are skipped as done before."""
    numbers = list(range(len(plan.inputs)))
    if not request.resume:
        return numbers, 0
    assert plan.documents is not None
    traces = plan.traces
    todo = [
        number
        for number in numbers
        if not done_before(plan.documents[number], None if traces is None else traces[number])
    ]
    return todo, len(numbers) - len(todo)


def run(request: Request, closed: frozenset[int]) -> Summary:
    """Runs the request. A fault of the run as a whole (a refused command line,
    input or target, a failed write of the run's own output) raises a `Fault`;
    a fault of one input either stops the run (`RunStopped`) or, with
    `keep_going`, leaves that input out and is listed in the summary."""
    started = time.perf_counter()
    _refuse_bad_request(request)
    plan = make_plan(
        request.rules,
        request.files,
        request.output,
        request.trace,
        request.output_dir,
        request.trace_dir,
        request.html,
    )
    tally = _Tally()
    with Transaction(closed, request.take_signals) as transaction:
        # The trace first: where both go to one descriptor, its lines come first.
        trace = None if plan.trace is None else transaction.open(plan.trace)
        output = None if plan.output is None else transaction.open(plan.output)
        html = None if plan.html is None else transaction.open(plan.html)
        for folder in (request.output_dir, request.trace_dir):
            if folder is not None:
                _prepare_folder(folder, transaction)
        if plan.rules is None:
            assert isinstance(request.rules, Mapping)
            rules = checked_rules(dict(request.rules), "rules")
        else:
            rules = load_rules(plan.rules, closed)
        numbers, skipped = _to_do(request, plan)
        if numbers and request.jobs == 1 and not request.distributed:
            _run_here(
                request, plan, numbers, rules, transaction, output, trace, html, closed, tally
            )
        elif numbers:
            _run_in_workers(
                request, plan, numbers, rules, transaction, output, trace, closed, tally
            )
        if tally.files:
            transaction.commit()
    return Summary(
        tally.files,
        tally.bytes,
        tally.tokens,
        time.perf_counter() - started,
        tuple(tally.failures),
        skipped,
    )


def _task(
    plan: Plan,
    number: int,
    path: str,
    size: int,
    document: str | None,
    trace: str | None,
    durable: bool = True,
) -> FileTask:
    place = plan.inputs[number]
    return FileTask(
        number=number,
        path=path,
        name=input_name(place.spelling),
        source=place.spelling,
        size=size,
        document=document,
        trace=trace,
        wrapped=plan.documents is None and len(plan.inputs) > 1,
        durable=durable,
    )


def _run_here(
    request: Request,
    plan: Plan,
    numbers: list[int],
    rules: dict[str, str],
    transaction: Transaction,
    output: Target | None,
    trace: Target | None,
    html: Target | None,
    closed: frozenset[int],
    tally: _Tally,
) -> None:
    """Every input checked first, then analysed one after the other in this process.
    With an HTML page, the engine's lines pass through it on their way to the trace."""
    texts, bad = check_inputs([plan.inputs[number] for number in numbers], closed)
    for place, fault in bad:
        tally.failures.append(Failure(place.spelling, str(fault), fault.status))
    if bad and not request.keep_going:
        raise RunStopped(tally.failures)
    if not texts:
        return
    wrapped = plan.documents is None and len(plan.inputs) > 1
    reports = NativeReports()
    progress = Progress(len(texts), sum(text.size for text in texts), request.progress)
    page = None
    if html is not None:
        # Imported only for a page: drawing one takes more than the rest of the command.
        from morvex_cli.trace_page_target import TracePageTarget

        page = TracePageTarget(html, trace, rules)
    try:
        if output is not None and wrapped:
            output.write(CORPUS_START)
        for text in texts:
            number = numbers[text.position]
            task = _task(
                plan,
                number,
                text.place.spelling,
                text.size,
                None if plan.documents is None else plan.documents[number],
                None if plan.traces is None else plan.traces[number],
            )
            content = text.text(closed)
            tokens = write_own_outputs(
                task,
                content,
                rules,
                reports,
                transaction.nested(),
                output,
                trace if page is None else page,
            )
            if page is not None:
                page.add_text(content, text.name)
            tally.done(text.size, tokens)
            progress.advance(text.size)
        if output is not None and wrapped:
            output.write(CORPUS_END)
        if page is not None:
            page.write_page()
    finally:
        progress.close()
        reports.close()
        if page is not None:
            page.discard()


def _readable_by_workers(place: Place) -> bool:
    """A regular file, opened by its name. Anything else is read by the parent,
    once, and handed to the workers as a file of the run's own."""
    status = place.status
    return place.descriptor is None and status is not None and stat.S_ISREG(status.st_mode)


def _work_location(request: Request, plan: Plan) -> str:
    """Where the run's private folder goes: beside the output file, in the output
    folder, or, for standard output, where Dask's workers see it too (the
    current folder) or in the temporary folder for local workers."""
    if plan.output is not None and plan.output.replaced:
        return os.path.dirname(plan.output.resolved)
    if request.output_dir is not None:
        return request.output_dir
    return os.getcwd() if request.distributed else tempfile.gettempdir()


def _runner(request: Request, rules: dict[str, str], transaction: Transaction) -> Runner:
    runner: Runner
    if request.distributed:
        from morvex_cli import dask_runner

        client = request.client
        if client is None:
            assert request.scheduler is not None
            client = dask_runner.connect(request.scheduler)
            transaction.cleanup(client.close)
        runner = dask_runner.DaskRunner(client, rules)
    else:
        from morvex_cli.pool import WorkerPool

        jobs = request.jobs or available_cores()
        runner = WorkerPool(jobs, rules, request.start_method)
    transaction.cleanup(runner.stop)
    return runner


def _run_in_workers(
    request: Request,
    plan: Plan,
    numbers: list[int],
    rules: dict[str, str],
    transaction: Transaction,
    output: Target | None,
    trace: Target | None,
    closed: frozenset[int],
    tally: _Tally,
) -> None:
    """Each input analysed by a worker, which checks it and writes its outputs:
    its own files in the output folders, or parts of the run's own output and
    trace that the parent puts together in the order of the inputs."""
    folder: str | None = None

    def private_folder() -> str:
        nonlocal folder
        if folder is None:
            location = os.path.abspath(_work_location(request, plan))
            folder = transaction.private_folder(location)
        return folder

    inputs: list[tuple[int, str, int]] = []
    for number in numbers:
        place = plan.inputs[number]
        if _readable_by_workers(place):
            assert place.status is not None
            inputs.append((number, os.path.abspath(place.spelling), place.status.st_size))
            continue
        name = input_name(place.spelling)
        try:
            data, _ = read_whole(place, closed)
            checked_text(data, name)
        except Refused as fault:
            tally.failed(place.spelling, str(fault), fault.status, request.keep_going)
            continue
        copy = os.path.join(private_folder(), f"{number}.txt")
        try:
            with open(copy, "wb") as file:
                file.write(data)
        except OSError as error:
            raise WriteFailed(f"cannot hand {name} over to the workers: {error.strerror}") from None
        inputs.append((number, copy, len(data)))
    if not inputs:
        return

    parts = None
    if output is not None or trace is not None:
        parts = Parts(private_folder(), [number for number, _, _ in inputs], output, trace)
    # Files in the output folders are synced before they are renamed into place,
    # so that one that is there is whole after a crash too; parts need not be.
    durable = plan.documents is not None
    tasks = []
    for number, path, size in inputs:
        document = trace_file = None
        if plan.documents is not None:
            document = os.path.abspath(plan.documents[number])
        elif parts is not None:
            document = parts.document_path(number)
        if plan.traces is not None:
            trace_file = os.path.abspath(plan.traces[number])
        elif parts is not None:
            trace_file = parts.trace_path(number)
        tasks.append(_task(plan, number, path, size, document, trace_file, durable))
    by_number = {task.number: task for task in tasks}

    wrapped = plan.documents is None and len(plan.inputs) > 1
    if output is not None and wrapped:
        output.write(CORPUS_START)
    runner = _runner(request, rules, transaction)
    progress = Progress(len(tasks), sum(task.size for task in tasks), request.progress)
    try:
        result: FileResult
        for result in runner.results(tasks):
            task = by_number[result.number]
            if result.failure is None:
                tally.done(result.size, result.tokens)
            else:
                tally.failed(task.source, result.failure, result.status, request.keep_going)
            if parts is not None:
                parts.finished(task.number, result.failure is None)
            progress.advance(task.size)
    finally:
        progress.close()
    runner.close()
    if output is not None and wrapped:
        output.write(CORPUS_END)
