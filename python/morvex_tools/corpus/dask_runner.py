"""A run's files as tasks of a Dask distributed cluster. Imported only when a run is
given a scheduler address or a client: nothing of Dask is loaded otherwise."""

from __future__ import annotations

import importlib
import secrets
from collections.abc import Iterator, Sequence
from typing import Any

from morvex_tools.corpus.tasks import FileResult, FileTask, dask_task, internal_failure
from morvex_tools.errors import InternalFailure, Refused

INSTALL_HINT = "pip install 'morvex[dask]'"

# How long a client waits for the scheduler before the run is refused.
CONNECT_SECONDS = 30


def _distributed() -> Any:
    # By name: the type checker runs where Dask is installed and where it is not.
    try:
        return importlib.import_module("distributed")
    except ImportError:
        raise Refused(f"--scheduler needs Dask's distributed package: {INSTALL_HINT}") from None


def connect(address: str) -> Any:
    """A client of the scheduler at `address`, of the run's own."""
    distributed = _distributed()
    try:
        # Checked first: a client that fails on a malformed address takes a
        # minute more to give up its half-made connection as the process ends.
        distributed.comm.resolve_address(address)
        return distributed.Client(address, timeout=CONNECT_SECONDS, set_as_default=False)
    except Exception as error:
        raise Refused(f"cannot reach the Dask scheduler at {address}: {error}") from None


class DaskRunner:
    """Sends each file to the cluster as one task, the largest first. The tasks
    are idempotent: one that the scheduler runs again after a worker was lost
    writes the same files, atomically. The scheduler decides how often it tries
    a task whose worker died (its `allowed-failures`); then the file is reported."""

    def __init__(self, client: Any, rules: dict[str, str]) -> None:
        self._client = client
        # In a list: a mapping would be sent as one piece of data per rule.
        (self._rules,) = client.scatter([rules], broadcast=True, hash=False)
        self._pending: dict[str, Any] = {}

    def results(self, tasks: Sequence[FileTask]) -> Iterator[FileResult]:
        distributed = _distributed()
        run = secrets.token_hex(6)
        by_key = {}
        for rank, task in enumerate(sorted(tasks, key=lambda task: (-task.size, task.number))):
            future = self._client.submit(
                dask_task,
                task,
                self._rules,
                key=f"morvex-{run}-{task.number}",
                priority=len(tasks) - rank,
                pure=False,
            )
            by_key[future.key] = task
            self._pending[future.key] = future
        done = distributed.as_completed(list(self._pending.values()), loop=self._client.loop)
        for future in done:
            task = by_key[future.key]
            del self._pending[future.key]
            try:
                yield future.result()
            except distributed.scheduler.KilledWorker as error:
                message = f"cannot analyse {task.name}: the workers that ran it died ({error})"
                yield FileResult(task.number, error=InternalFailure(message, task.source))
            except Exception as error:
                yield internal_failure(task, error)
            finally:
                future.release()

    def close(self) -> None:
        self.stop()

    def stop(self) -> None:
        """Cancels the tasks not done; a task that a worker runs already ends on its own."""
        if self._pending:
            self._client.cancel(list(self._pending.values()))
            self._pending.clear()
