"""One run over one text or a corpus: every name located and every refusal made
before the first text is read; the texts analysed by one of three runners (this
process, local worker processes, a Dask cluster) behind one loop; the run's own
output and trace committed together at the end."""

from __future__ import annotations

import contextlib
import os
import stat
import tempfile
import time
from collections.abc import Iterator, Mapping, Sequence
from dataclasses import dataclass, field
from typing import Protocol

from morvex_tools.corpus.document import CORPUS_END, CORPUS_START
from morvex_tools.corpus.parts import Parts
from morvex_tools.corpus.plan import Plan, PlannedInput, Request, make_plan, refuse_bad_request
from morvex_tools.corpus.progress import Progress
from morvex_tools.corpus.rules import checked_rules, load_rules
from morvex_tools.corpus.summary import Summary
from morvex_tools.corpus.tasks import FileResult, FileTask
from morvex_tools.errors import FileFault, MorvexError, Refused, RunStopped, WriteFailed
from morvex_tools.files.inputs import check_inputs, checked_text, read_whole
from morvex_tools.files.places import Place
from morvex_tools.files.shown_names import shown_name
from morvex_tools.files.standard_streams import StartUp
from morvex_tools.files.targets import Target
from morvex_tools.files.transaction import Transaction


class Runner(Protocol):
    """Runs tasks and reports each one's record as it is done."""

    def results(self, tasks: Sequence[FileTask]) -> Iterator[FileResult]: ...

    def close(self) -> None: ...

    def stop(self) -> None: ...


@dataclass
class _Tally:
    keep_going: bool
    files: int = 0
    bytes: int = 0
    tokens: int = 0
    failures: list[FileFault] = field(default_factory=list)

    def done(self, size: int, tokens: int) -> None:
        self.files += 1
        self.bytes += size
        self.tokens += tokens

    def failed(self, source: str, error: MorvexError) -> None:
        self.failures.append(FileFault(source, error))
        if not self.keep_going:
            raise RunStopped(self.failures)


@dataclass
class _Targets:
    """The run's own targets, opened; None for those it does not have."""

    output: Target | None
    trace: Target | None
    html: Target | None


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
        raise Refused(f"cannot make the folder {name}: {error.strerror}", folder) from None
    else:
        transaction.cleanup(lambda: _remove_if_empty(folder))
    try:
        tempfile.TemporaryFile(dir=folder).close()
    except OSError as error:
        raise Refused(f"cannot write in {name}: {error.strerror}", folder) from None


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
        trace = None if plan.trace is None else transaction.open(plan.trace)
        output = None if plan.output is None else transaction.open(plan.output)
        html = None if plan.html is None else transaction.open(plan.html)
        targets = _Targets(output, trace, html)
        for folder in (plan.output_dir, plan.trace_dir):
            if folder is not None:
                _prepare_folder(folder, transaction)
        if plan.rules is None:
            assert isinstance(request.rules, Mapping)
            rules = checked_rules(dict(request.rules), "rules")
        else:
            rules = load_rules(plan.rules, start)
        todo, skipped = plan.to_do(request.resume)
        if todo:
            if request.in_process:
                runner, tasks, parts = _here(plan, todo, rules, start, transaction, targets, tally)
            else:
                runner, tasks, parts = _in_workers(
                    request, plan, todo, rules, start, transaction, targets, tally
                )
            _run_tasks(runner, tasks, parts, plan, output, request.progress, start, tally)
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


def _run_tasks(
    runner: Runner | None,
    tasks: Sequence[FileTask],
    parts: Parts | None,
    plan: Plan,
    output: Target | None,
    progress_shown: bool | None,
    start: StartUp,
    tally: _Tally,
) -> None:
    """The one loop of every run: the tasks handed to the runner, each record
    tallied, each finished input's parts put in place, and the progress shown."""
    if runner is None:
        return
    wrapped = output is not None and plan.wrapped
    by_number = {task.number: task for task in tasks}
    try:
        if wrapped:
            assert output is not None
            output.write(CORPUS_START)
        progress = Progress(len(tasks), sum(task.size for task in tasks), progress_shown, start)
        try:
            for result in runner.results(tasks):
                task = by_number[result.number]
                if result.error is None:
                    tally.done(result.size, result.tokens)
                else:
                    tally.failed(task.source, result.error)
                if parts is not None:
                    parts.finished(task.number, result.error is None)
                progress.advance(task.size)
        finally:
            progress.close()
        runner.close()
    except BaseException:
        runner.stop()
        raise
    if wrapped:
        assert output is not None
        output.write(CORPUS_END)


def _task(
    plan: Plan,
    planned: PlannedInput,
    path: str,
    size: int,
    document: str | None,
    trace: str | None,
    durable: bool = True,
) -> FileTask:
    return FileTask(
        number=planned.number,
        path=path,
        name=planned.name,
        source=planned.place.spelling,
        size=size,
        document=document,
        trace=trace,
        wrapped=plan.wrapped,
        durable=durable,
    )


def _here(
    plan: Plan,
    todo: list[PlannedInput],
    rules: dict[str, str],
    start: StartUp,
    transaction: Transaction,
    targets: _Targets,
    tally: _Tally,
) -> tuple[Runner | None, list[FileTask], None]:
    """Every input checked first, then analysed one after the other in this process,
    into the run's own output and trace (no parts)."""
    texts, bad = check_inputs([planned.place for planned in todo], start)
    for place, fault in bad:
        tally.failures.append(FileFault(place.spelling, fault))
    if bad and not tally.keep_going:
        raise RunStopped(tally.failures)
    if not texts:
        return None, [], None
    from morvex_tools.corpus.in_process import InProcessRunner

    tasks = []
    for text in texts:
        planned = todo[text.position]
        tasks.append(
            _task(plan, planned, text.place.spelling, text.size, planned.document, planned.trace)
        )
    by_number = {task.number: text for task, text in zip(tasks, texts, strict=True)}
    # Not a cleanup of the transaction: while no named file is in the making, a
    # stopping signal ends the process at once, even inside a call to the module.
    runner = InProcessRunner(
        by_number, rules, start, transaction, targets.output, targets.trace, targets.html
    )
    return runner, tasks, None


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
    if plan.output_dir is not None:
        return plan.output_dir
    return os.getcwd() if request.distributed else tempfile.gettempdir()


def _worker_runner(request: Request, rules: dict[str, str], transaction: Transaction) -> Runner:
    runner: Runner
    if request.distributed:
        from morvex_tools.corpus import dask_runner

        client = request.client
        if client is None:
            assert request.scheduler is not None
            client = dask_runner.connect(request.scheduler)
            transaction.cleanup(client.close)
        runner = dask_runner.DaskRunner(client, rules)
    else:
        from morvex_tools.corpus.pool import WorkerPool

        jobs = request.jobs or available_cores()
        runner = WorkerPool(jobs, rules, request.start_method)
    transaction.cleanup(runner.stop)
    return runner


def _in_workers(
    request: Request,
    plan: Plan,
    todo: list[PlannedInput],
    rules: dict[str, str],
    start: StartUp,
    transaction: Transaction,
    targets: _Targets,
    tally: _Tally,
) -> tuple[Runner | None, list[FileTask], Parts | None]:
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

    inputs: list[tuple[PlannedInput, str, int]] = []
    for planned in todo:
        place = planned.place
        if _readable_by_workers(place):
            assert place.status is not None
            inputs.append((planned, os.path.abspath(place.spelling), place.status.st_size))
            continue
        try:
            data, _ = read_whole(place, start)
            checked_text(data, planned.name)
        except Refused as fault:
            tally.failed(place.spelling, fault)
            continue
        copy = os.path.join(private_folder(), f"{planned.number}.txt")
        try:
            with open(copy, "wb") as file:
                file.write(data)
        except OSError as error:
            raise WriteFailed(
                f"cannot hand {planned.name} over to the workers: {error.strerror}",
                place.spelling,
            ) from None
        inputs.append((planned, copy, len(data)))
    if not inputs:
        return None, [], None

    parts = None
    if targets.output is not None or targets.trace is not None:
        numbers = [planned.number for planned, _, _ in inputs]
        parts = Parts(private_folder(), numbers, targets.output, targets.trace)
    # Files in the output folders are synced before they are renamed into place,
    # so that one that is there is whole after a crash too; parts need not be.
    durable = plan.output_dir is not None
    tasks = []
    for planned, path, size in inputs:
        document = trace_file = None
        if planned.document is not None:
            document = os.path.abspath(planned.document)
        elif parts is not None:
            document = parts.document_path(planned.number)
        if planned.trace is not None:
            trace_file = os.path.abspath(planned.trace)
        elif parts is not None:
            trace_file = parts.trace_path(planned.number)
        tasks.append(_task(plan, planned, path, size, document, trace_file, durable))
    return _worker_runner(request, rules, transaction), tasks, parts
