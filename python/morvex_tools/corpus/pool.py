"""The local worker processes of a run. Each takes one file at a time from the parent
and writes that file's outputs itself, so that only names and small status records
travel between them. A worker that dies (killed, out of memory) costs only the file
it was analysing, which is given to a new worker once more before it is reported."""

from __future__ import annotations

import contextlib
import multiprocessing
import os
import signal
import sys
import threading
import time
from collections import deque
from collections.abc import Callable, Iterator, Sequence
from multiprocessing.connection import Connection, wait
from multiprocessing.process import BaseProcess

from morvex_tools.corpus.summary import counted
from morvex_tools.corpus.tasks import FileResult, FileTask, internal_failure, process_file
from morvex_tools.errors import InternalFailure, Refused
from morvex_tools.files import folder_syncs
from morvex_tools.files.signals import STOPPING_SIGNALS, Interrupted, signals_held

# Not imported from typing, which takes longer to import than the rest of a run's start.
TYPE_CHECKING = False
if TYPE_CHECKING:
    from typing import Any

# How many times a file is given to a worker that then dies before it is reported.
ATTEMPTS = 2

# How long workers asked to stop have before they are killed.
STOP_SECONDS = 5.0

# Tasks a worker holds at once: the one it works on, and the next, so that it
# need not wait for the parent between two files.
HELD_TASKS = 2

# What a fork server imports once, so that each worker it forks starts ready. Not
# the program's main script: a script without the `__main__` guard would call
# `run_corpus` in the fork server itself, where the parent cannot see it.
_PRELOAD = ["morvex_tools.corpus.pool"]

# The name of every worker process, which a starting worker takes before it
# imports the program's main script again.
WORKER_NAME = "morvex worker"

# The exit status of a worker that found itself running `run_corpus`: the main
# script, imported again as the worker started, has no `__main__` guard.
STARTED_A_RUN = 87

NEEDS_GUARD = (
    "local workers cannot start: each one imports the program's main script again, "
    'and that script runs run_corpus without the `if __name__ == "__main__":` guard; '
    "put the run under the guard"
)


def end_a_starting_worker() -> None:
    """Ends this process quietly when it is a worker that is starting, in which
    the program's main script, imported again, calls `run_corpus`: its parent
    sees the status and says what to do, once."""
    # The worker's name is set before the script is imported; its parent is known
    # only after.
    if multiprocessing.current_process().name == WORKER_NAME:
        os._exit(STARTED_A_RUN)


def _refuse_an_unreadable_main_script() -> None:
    """A worker started afresh imports the program's main script again by its
    file name: a script read from standard input has none."""
    main = sys.modules.get("__main__")
    if getattr(getattr(main, "__spec__", None), "name", None) is not None:
        return
    path = getattr(main, "__file__", None)
    if path is not None and not os.path.isfile(path):
        raise Refused(
            f"local workers cannot start: they import the program's main script again by its "
            f"file name, and {path} is not a file; save the script to a file (with the "
            f'`if __name__ == "__main__":` guard), or run with jobs=1 or a Dask client'
        )


def _serve(connection: Connection, rules: dict[str, str], inherited: Sequence[int]) -> None:
    """A worker's life: tasks in, records out, until the parent says stop (None)
    or goes away. `inherited` are the parent's ends of the workers' connections,
    which a forked worker holds too: closed, so that this worker's connection
    reaches end of file when the parent is gone.

    Ctrl-C reaches every process of the terminal's job: workers leave it to the
    parent, which stops them itself with SIGTERM. That ends a worker at once,
    even in the middle of a long call into the module (its new files are
    anonymous until they are renamed into place), whatever handler a forked
    worker got from the parent; a signal ignored when the command started
    (nohup) stays ignored. A forked worker starts with those signals blocked
    (see `_start`) and lets them through only once its own handlers are set."""
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    for stopping in (signal.SIGTERM, signal.SIGHUP):
        if signal.getsignal(stopping) is not signal.SIG_IGN:
            signal.signal(stopping, signal.SIG_DFL)
    signal.pthread_sigmask(signal.SIG_UNBLOCK, STOPPING_SIGNALS)
    for fd in inherited:
        with contextlib.suppress(OSError):
            os.close(fd)
    try:
        while (task := connection.recv()) is not None:
            try:
                result = process_file(task, rules)
            except Exception as error:
                result = internal_failure(task, error)
            connection.send(result)
    except (EOFError, BrokenPipeError, Interrupted):
        # The parent went away, or stops this worker in the middle of a file.
        pass
    else:
        folder_syncs.PENDING.sync()


def start_method(preferred: str) -> str:
    """`preferred`, unless it is "fork" and this process runs other threads: a
    child forked from it could inherit a lock that one of them held."""
    if preferred == "fork" and threading.active_count() > 1:
        return "forkserver"
    return preferred


class _Worker:
    def __init__(self, process: BaseProcess, connection: Connection) -> None:
        self.process = process
        self.connection = connection
        # What it was sent and has not answered yet; it works on the first.
        self.tasks: deque[FileTask] = deque()
        self.told_to_end = False


def _how_it_ended(process: BaseProcess) -> str:
    code = process.exitcode
    if code is not None and code < 0:
        try:
            return f"killed by {signal.Signals(-code).name}"
        except ValueError:
            return f"killed by signal {-code}"
    return f"exit status {code}"


class WorkerPool:
    """Up to `jobs` worker processes, started as `method` says ("fork",
    "forkserver" or "spawn") when there is work for them. When the system
    refuses one more process, the pool goes on with those it has, and `notify`
    is told."""

    def __init__(
        self,
        jobs: int,
        rules: dict[str, str],
        method: str,
        notify: Callable[[str], None] = lambda note: None,
    ) -> None:
        self._jobs = jobs
        self._notify = notify
        self._rules = rules
        # Any: get_context is typed with the base class, which has no Process.
        self._context: Any = multiprocessing.get_context(start_method(method))
        self._forks = self._context.get_start_method() == "fork"
        if self._context.get_start_method() == "forkserver":
            self._context.set_forkserver_preload(_PRELOAD)
        if not self._forks:
            _refuse_an_unreadable_main_script()
        self._workers: list[_Worker] = []

    def _start(self) -> _Worker:
        parent_end, child_end = self._context.Pipe()
        inherited = [worker.connection.fileno() for worker in self._workers]
        inherited = [*inherited, parent_end.fileno()] if self._forks else []
        process = self._context.Process(
            target=_serve,
            args=(child_end, self._rules, inherited),
            name=WORKER_NAME,
            daemon=True,
        )
        try:
            # Forked, a worker would otherwise run the parent's handlers until
            # `_serve` sets its own: a stop in that moment printed a traceback.
            # (Not around a fork server's start: it would keep them blocked.)
            with signals_held() if self._forks else contextlib.nullcontext():
                process.start()
        except OSError:
            parent_end.close()
            raise
        finally:
            child_end.close()
        worker = _Worker(process, parent_end)
        self._workers.append(worker)
        return worker

    def _hand_out(self, pending: deque[FileTask]) -> None:
        """Fills every worker up to `HELD_TASKS`, starting workers up to `jobs`
        while there are more tasks than workers."""
        for held in range(HELD_TASKS):
            for worker in list(self._workers):
                if pending and len(worker.tasks) <= held:
                    self._send(worker, pending)
            while pending and held == 0 and len(self._workers) < self._jobs:
                try:
                    worker = self._start()
                except OSError as error:
                    if not self._workers:
                        raise InternalFailure(
                            f"cannot start a worker process: {error.strerror}"
                        ) from error
                    self._jobs = len(self._workers)
                    self._notify(
                        f"cannot start more than {counted(self._jobs, 'worker')} "
                        f"({error.strerror}); going on with them"
                    )
                    break
                if not self._send(worker, pending):
                    if worker.process.exitcode == STARTED_A_RUN:
                        raise Refused(NEEDS_GUARD)
                    raise InternalFailure(
                        f"a worker process ended as it started ({_how_it_ended(worker.process)})"
                    )

    def _send(self, worker: _Worker, pending: deque[FileTask]) -> bool:
        """Sends `worker` the next task; False if it has died."""
        task = pending.popleft()
        try:
            worker.connection.send(task)
        except OSError:
            pending.appendleft(task)
            if not worker.tasks:
                # It died idle; a new worker takes its place.
                self._workers.remove(worker)
                worker.process.join()
                worker.connection.close()
            # Otherwise its end is seen with the tasks it holds.
            return False
        worker.tasks.append(task)
        return True

    def results(self, tasks: Sequence[FileTask]) -> Iterator[FileResult]:
        """Runs the tasks, largest file first, and yields each one's record as it
        comes in."""
        pending = deque(sorted(tasks, key=lambda task: (-task.size, task.number)))
        deaths: dict[int, int] = {}
        while True:
            self._hand_out(pending)
            watched = [worker for worker in self._workers if worker.tasks]
            if not watched:
                return
            objects: list[Connection | int] = [worker.connection for worker in watched]
            objects += [worker.process.sentinel for worker in watched]
            ready = set(wait(objects))
            for worker in watched:
                if worker.connection in ready:
                    try:
                        result: FileResult = worker.connection.recv()
                    except (EOFError, OSError):
                        pass
                    else:
                        worker.tasks.popleft()
                        yield result
                        continue
                elif worker.process.sentinel not in ready:
                    continue
                failed = self._lost(worker, pending, deaths)
                if failed is not None:
                    yield failed

    def _lost(
        self, worker: _Worker, pending: deque[FileTask], deaths: dict[int, int]
    ) -> FileResult | None:
        """A worker died: the file it was analysing is tried again, or reported
        when it has had its tries; the files it held next go back as they were."""
        self._workers.remove(worker)
        worker.process.join()
        worker.connection.close()
        if worker.process.exitcode == STARTED_A_RUN:
            raise Refused(NEEDS_GUARD)
        task = worker.tasks.popleft()
        pending.extendleft(reversed(worker.tasks))
        deaths[task.number] = deaths.get(task.number, 0) + 1
        if deaths[task.number] < ATTEMPTS:
            pending.appendleft(task)
            return None
        message = (
            f"cannot analyse {task.name}: its worker died "
            f"{ATTEMPTS} times ({_how_it_ended(worker.process)})"
        )
        return FileResult(task.number, error=InternalFailure(message, task.source))

    def close(self) -> None:
        """Tells idle workers to end, and stops the others."""
        for worker in self._workers:
            if not worker.tasks:
                with contextlib.suppress(OSError):
                    worker.connection.send(None)
                    worker.told_to_end = True
        self.stop()

    def stop(self) -> None:
        """Ends every worker: asked (SIGTERM) unless told to end already, and
        killed if it has not ended in time."""
        deadline = time.monotonic() + STOP_SECONDS
        for worker in self._workers:
            if not worker.told_to_end and worker.process.exitcode is None:
                worker.process.terminate()
        for worker in self._workers:
            worker.process.join(max(0.0, deadline - time.monotonic()))
            if worker.process.exitcode is None:
                worker.process.kill()
                worker.process.join()
            worker.connection.close()
        self._workers.clear()
