"""A run's files as tasks of a Dask distributed cluster. Imported only when a run is
given a scheduler address or a client: nothing of Dask is loaded otherwise."""

from __future__ import annotations

import asyncio
import concurrent.futures
import contextlib
import importlib
import logging
import secrets
import socket
from collections.abc import Iterator, Sequence
from typing import Any

from morvex_tools.corpus.tasks import FileResult, FileTask, dask_task, internal_failure
from morvex_tools.errors import InternalFailure, Refused
from morvex_tools.files import folder_syncs

INSTALL_HINT = "pip install 'morvex[dask]'"

# How long the scheduler's machine has to accept a connection: a refused one
# fails at once, where Dask's own connect would try again until its timeout.
REACH_SECONDS = 5

# How often a task whose record was lost with a worker is run.
RECORD_ATTEMPTS = 3

# How long the scheduler has to answer once connected, and the client to be made:
# a server that accepts and never answers would otherwise hold the run forever.
ANSWER_SECONDS = 10


def _distributed() -> Any:
    # By name: the type checker runs where Dask is installed and where it is not.
    try:
        return importlib.import_module("distributed")
    except ImportError:
        raise Refused(f"--scheduler needs Dask's distributed package: {INSTALL_HINT}") from None


def connect(address: str) -> OwnClient:
    """A client of the scheduler at `address`, of the run's own. The scheduler
    is reached and asked who it is first, each step bounded: a client made
    against anything but a live scheduler stalls, and leaves a half-made
    connection that complains as the process ends."""
    distributed = _distributed()

    def refused(reason: object) -> Refused:
        return Refused(f"cannot reach the Dask scheduler at {address}: {reason}")

    try:
        scheme, location = distributed.comm.parse_address(distributed.comm.resolve_address(address))
        if scheme == "inproc":
            raise refused("an inproc address is reachable only inside the scheduler's process")
        if scheme in ("tcp", "tls"):
            host, port = distributed.comm.parse_host_port(location)
            if not 0 < port < 1 << 16:
                raise refused(f"{port} is not a port number (1 to 65535)")
            with socket.create_connection((host, port), timeout=REACH_SECONDS):
                pass
        with concurrent.futures.ThreadPoolExecutor(1) as thread:
            # In a thread of its own: the caller may be running an event loop already.
            thread.submit(asyncio.run, _ask_identity(distributed, address)).result()
        client = distributed.Client(address, timeout=ANSWER_SECONDS, set_as_default=False)
    except Refused:
        raise
    except TimeoutError:
        raise refused(f"no answer in {ANSWER_SECONDS} s") from None
    except Exception as error:
        raise refused(_reason(error)) from None
    return OwnClient(client)


class OwnClient:
    """The client a run makes for itself, closed with the run. What it logs
    while the run lasts (its attempts to reconnect to a scheduler that went
    away, with their tracebacks) is not shown: the run says what went wrong in
    one line."""

    _LOGGERS = ("distributed.client", "distributed.comm", "distributed.core", "distributed.utils")

    def __init__(self, client: Any) -> None:
        self.client = client
        self._levels = {name: logging.getLogger(name).level for name in self._LOGGERS}
        for name in self._LOGGERS:
            logging.getLogger(name).setLevel(logging.CRITICAL + 1)

    def close(self) -> None:
        try:
            self.client.close()
        finally:
            for name, level in self._levels.items():
                logging.getLogger(name).setLevel(level)


async def _ask_identity(distributed: Any, address: str) -> None:
    """Connects as a client does and asks the scheduler who it is; raises
    `TimeoutError` when it does not answer in time, and another error when what
    answers is not a scheduler."""
    arguments = distributed.Security().get_connection_args("client")
    if address.startswith("tls://") and arguments.get("ssl_context") is None:
        raise ValueError("a tls:// address needs Dask's TLS settings (distributed.comm.tls)")

    async def ask() -> object:
        comm = await distributed.comm.connect(address, timeout=REACH_SECONDS, **arguments)
        try:
            await comm.write({"op": "identity"})
            return await comm.read()
        finally:
            comm.abort()

    try:
        answer = await asyncio.wait_for(ask(), ANSWER_SECONDS)
    except (OSError, TimeoutError):
        raise
    except Exception as error:
        # What it sent could not be read as Dask's messages (a length prefix
        # read from text can even ask for more memory than there is).
        raise ValueError(f"what answers there does not speak Dask ({_reason(error)})") from None
    if not isinstance(answer, dict) or answer.get("type") != "Scheduler":
        raise ValueError("what answers there is not a Dask scheduler")


def _reason(error: BaseException) -> str:
    """An error's own words, or its kind when it has none or when its words
    depend on what else is installed (numpy words a failed allocation its way)."""
    if isinstance(error, MemoryError):
        return type(error).__name__
    if isinstance(error, OSError) and error.strerror:
        return error.strerror
    return str(error).strip().splitlines()[0] if str(error).strip() else type(error).__name__


class DaskRunner:
    """Sends each file to the cluster as one task, the largest first. The tasks
    are idempotent: one that the scheduler runs again after a worker was lost
    writes the same files, atomically. The scheduler decides how often it tries
    a task whose worker died (its `allowed-failures`); then the file is reported."""

    def __init__(self, client: Any, rules: dict[str, str]) -> None:
        self._client = client
        self._pending: dict[str, Any] = {}
        self._scheduler = getattr(client.scheduler, "address", "its address")
        try:
            # In a list: a mapping would be sent as one piece of data per rule.
            (self._rules,) = client.scatter([rules], broadcast=True, hash=False)
        except Exception as error:
            raise self._lost(error) from None

    def _lost(self, error: BaseException) -> InternalFailure:
        return InternalFailure(f"lost the Dask scheduler at {self._scheduler} during the run")

    def _connected(self) -> bool:
        return bool(self._client.status == "running")

    def results(self, tasks: Sequence[FileTask]) -> Iterator[FileResult]:
        distributed = _distributed()
        run = secrets.token_hex(6)
        by_key: dict[str, FileTask] = {}
        tries: dict[int, int] = {}

        def submit(task: FileTask, priority: int) -> Any:
            tries[task.number] = tries.get(task.number, 0) + 1
            future = self._client.submit(
                dask_task,
                task,
                self._rules,
                key=f"morvex-{run}-{task.number}-{tries[task.number]}",
                priority=priority,
                pure=False,
            )
            by_key[future.key] = task
            self._pending[future.key] = future
            return future

        ordered = sorted(tasks, key=lambda task: (-task.size, task.number))
        futures = [submit(task, len(tasks) - rank) for rank, task in enumerate(ordered)]
        done = distributed.as_completed(futures, loop=self._client.loop)
        # A record kept by a worker that died before it was fetched is lost with
        # it, or the future cancelled: the task is run again (it writes the same
        # files), as the scheduler does for a task whose worker died.
        lost_record = (distributed.client.FutureCancelledError, OSError)
        for future in done:
            task = by_key.pop(future.key)
            del self._pending[future.key]
            try:
                result = future.result()
            except distributed.scheduler.KilledWorker as error:
                message = f"cannot analyse {task.name}: the workers that ran it died ({error})"
                result = FileResult(task.number, error=InternalFailure(message, task.source))
            except Exception as error:
                # A task cancelled because the scheduler went away is no fault of its input.
                if not self._connected():
                    raise self._lost(error) from None
                if isinstance(error, lost_record) and tries[task.number] < RECORD_ATTEMPTS:
                    done.add(submit(task, len(tasks)))
                    continue
                result = internal_failure(task, error)
            finally:
                future.release()
            yield result

    def close(self) -> None:
        self.stop()
        # The workers' last renames reach the disk now rather than with their next
        # batch; a worker that cannot be reached leaves them to the system.
        with contextlib.suppress(Exception):
            self._client.run(folder_syncs.sync_pending)

    def stop(self) -> None:
        """Cancels the tasks not done; a task that a worker runs already ends on its own."""
        if self._pending:
            self._client.cancel(list(self._pending.values()))
            self._pending.clear()
