"""The library beside the `morvex` module: corpus runs as the `morvex` command makes
them, the trace page of a text, and a way to catch the module's diagnostic lines.
The exceptions are cheap and imported here; the rest is imported
when first used, so that the command, which is part of this package, starts fast."""

from __future__ import annotations

import importlib

from morvex_tools.errors import (
    FileFault,
    InternalFailure,
    MorvexError,
    ReaderGone,
    Refused,
    RunStopped,
    WriteFailed,
)

_LAZY = {
    "Summary": "morvex_tools.corpus.summary",
    "TraceFormatError": "morvex_tools.trace.engine_trace",
    "TraceView": "morvex_tools.trace.view",
    "__version__": "morvex_tools.version",
    "diagnostics_into": "morvex_tools.trace.diagnostics",
    "run_corpus": "morvex_tools.corpus.library",
    "trace_html": "morvex_tools.trace.view",
    "trace_view": "morvex_tools.trace.view",
    "write_trace_html": "morvex_tools.trace.view",
}

__all__ = [
    "FileFault",
    "InternalFailure",
    "MorvexError",
    "ReaderGone",
    "Refused",
    "RunStopped",
    "Summary",
    "TraceFormatError",
    "TraceView",
    "WriteFailed",
    "__version__",
    "diagnostics_into",
    "run_corpus",
    "trace_html",
    "trace_view",
    "write_trace_html",
]

# The subpackages, which the import system binds here as it loads them.
_SUBPACKAGES = ("cli", "corpus", "errors", "files", "trace", "version")


def __getattr__(name: str) -> object:
    home = _LAZY.get(name)
    if home is None:
        raise AttributeError(f"module {__name__!r} has no attribute {name!r}")
    value = getattr(importlib.import_module(home), name)
    globals()[name] = value
    return value


def __dir__() -> list[str]:
    loaded = [name for name in _SUBPACKAGES if name in globals()]
    return sorted([*__all__, *loaded])
