"""One text through the module: tokens, the engine's trace tree and its XML, with the
engine's diagnostic lines sent to the run's trace, and the windows that matched when
the run writes chunks. `analyse` is the one place where a run calls the modules."""

from __future__ import annotations

import contextlib
import functools
import os
import sys
import tempfile
import threading
from collections.abc import Iterator
from dataclasses import dataclass
from typing import IO, TYPE_CHECKING

import morvex
from morvex_tools.errors import InternalFailure, Refused
from morvex_tools.files.standard_streams import write_all
from morvex_tools.files.targets import Target
from morvex_tools.trace.diagnostics import descriptor_pointed_at, diagnostics_into

if TYPE_CHECKING:
    from morvex_tools.analysis.engine_run import EngineRun

# How the engine and the export word a failed write of a diagnostic line.
PRINT_FAILURE = "failed printing to stdout: "

# The module's fatal exception, which it makes when it first raises one and does
# not put in its namespace, by the name it gives the class.
FATAL_EXCEPTION = ("native_runtime", "FatalException")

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
    """What a text gives: its XML document, how many tokens it has and, when asked
    for, what the engine matched."""

    document: str
    tokens: int
    run: EngineRun | None = None


def analyse(
    text: str,
    name: str,
    rules: dict[str, str],
    trace: Target | None,
    reports: NativeReports,
    matches: bool = False,
) -> Analysis:
    """The XML document of `text`. The diagnostic lines go to `trace`, or nowhere;
    with `matches`, the windows that matched are listed too."""
    if matches:
        return _analyse_with_matches(text, name, rules, trace, reports)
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
            if type(error) is not _fatal_exception_type():
                raise
            message = str(error)
            if trace is not None and message.startswith(PRINT_FAILURE):
                raise trace.write_error(message[len(PRINT_FAILURE) :]) from None
            raise InternalFailure(f"internal failure: {message}") from None


def _analyse_with_matches(
    text: str, name: str, rules: dict[str, str], trace: Target | None, reports: NativeReports
) -> Analysis:
    """`analyse` through the pipeline module, which lists the windows that matched
    and writes the same diagnostic lines to the trace's descriptor itself."""
    # Imported only for a run that writes chunks.
    from morvex_tools import _pipeline
    from morvex_tools.analysis.engine_run import EngineRun

    if trace is not None:
        trace.flush()
    try:
        with _NATIVE_CALLS, reports.held():
            result = _pipeline.run(
                text,
                rules,
                trace=None if trace is None else trace.fileno(),
                matches=True,
                tokens=True,
                xml=True,
            )
    except _pipeline.TextError as error:
        raise Refused(f"cannot analyse {name}: {error}") from None
    except OSError as error:
        if trace is None:
            raise
        raise trace.write_error(error.strerror) from None
    except MemoryError as error:
        raise InternalFailure(f"out of memory while analysing {name} ({error})") from None
    assert result.xml is not None and result.tokens is not None and result.matches is not None
    # The tree's levels: the tokens' and one per step.
    run = EngineRun(result.tokens, result.matches, result.levels - 1)
    return Analysis(result.xml.decode("utf-8"), result.token_count, run)


def _fatal_exception_type() -> type[BaseException] | None:
    """The module's fatal exception class, looked up once it exists (once one has
    been raised: only then can a call have raised it)."""
    found = _find_fatal_exception_type()
    if found is None:
        _find_fatal_exception_type.cache_clear()
    return found


@functools.cache
def _find_fatal_exception_type() -> type[BaseException] | None:
    for kind in BaseException.__subclasses__():
        if (kind.__module__, kind.__qualname__) == FATAL_EXCEPTION:
            return kind
    return None
