"""One text through the module: tokens, the engine's trace tree and its XML, with the
engine's diagnostic lines sent to the run's trace."""

from __future__ import annotations

import contextlib
import os
import sys
import tempfile
import threading
from collections.abc import Iterator
from dataclasses import dataclass
from typing import IO

import morvex
from morvex_cli.diagnostics import descriptor_pointed_at, diagnostics_into
from morvex_cli.faults import InternalFailure
from morvex_cli.standard_streams import write_all
from morvex_cli.targets import Target

# How the engine and the export word a failed write of a diagnostic line.
PRINT_FAILURE = "failed printing to stdout: "

# Asks the module for the native call stack of a fatal error: then its own report
# on standard error is passed on unchanged.
BACKTRACE_VARIABLE = "MORVEX_BACKTRACE"

# File descriptors 1 and 2 belong to the whole process: threads that analyse texts
# at once (those of a Dask worker) take turns from the first redirection to the
# last, or one text's diagnostic lines could land in another's trace. (The
# module gives up the interpreter lock only while it writes those lines.)
_NATIVE_CALLS = threading.Lock()


class NativeReports:
    """The module reports a fatal error on standard error as well as by raising it,
    in lines that speak of "stdout" even when the trace was being written. The
    command says it in one line of its own that names the file, so what native
    code writes to standard error during a call is held, dropped when the call
    fails and passed on when it succeeds. Without `hold` (in a process that
    other code shares, such as a Dask worker) everything passes unchanged."""

    def __init__(self, hold: bool = True) -> None:
        self._held: IO[bytes] | None = None
        if hold and not os.environ.get(BACKTRACE_VARIABLE):
            # Without a temporary file, the reports pass unchanged.
            with contextlib.suppress(OSError):
                self._held = tempfile.TemporaryFile()

    @contextlib.contextmanager
    def held(self) -> Iterator[None]:
        if self._held is None:
            yield
            return
        self._held.seek(0)
        self._held.truncate()
        if sys.stderr is not None:
            sys.stderr.flush()
        with descriptor_pointed_at(2, self._held.fileno()):
            yield
        self._held.seek(0)
        passed_on = self._held.read()
        if passed_on:
            with contextlib.suppress(OSError):
                write_all(2, passed_on)

    def close(self) -> None:
        if self._held is not None:
            self._held.close()


@dataclass(frozen=True)
class Analysis:
    """What a text gives: its XML document, and how many tokens it has."""

    document: str
    tokens: int


def analyse(
    text: str, name: str, rules: dict[str, str], trace: Target | None, reports: NativeReports
) -> Analysis:
    """The XML document of `text`. The diagnostic lines go to `trace`, or nowhere."""
    with contextlib.ExitStack() as stack:
        if trace is None:
            trace_fd = stack.enter_context(open(os.devnull, "wb")).fileno()
        else:
            trace.flush()
            trace_fd = trace.fileno()
        try:
            with _NATIVE_CALLS, reports.held(), diagnostics_into(trace_fd):
                tokens = morvex.tokenize(text)
                return Analysis(morvex.engine(tokens, rules).to_xml(), len(tokens))
        except MemoryError as error:
            raise InternalFailure(f"out of memory while analysing {name} ({error})") from None
        except BaseException as error:
            # The module's fatal exception is not reachable by name; it is the one
            # that lives in the `native_runtime` namespace.
            if type(error).__module__ != "native_runtime":
                raise
            message = str(error)
            if trace is not None and message.startswith(PRINT_FAILURE):
                raise trace.failure(message[len(PRINT_FAILURE) :]) from None
            raise InternalFailure(f"internal failure: {message}") from None
