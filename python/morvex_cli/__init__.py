"""The `morvex` command, the corpus runner behind it, the trace page, and the helpers
they share with programs that call the module. Names are imported when first used:
the command starts in a tenth of the time, and a worker process loads only what
analysing a file needs."""

from __future__ import annotations

import importlib
import sys
from types import ModuleType
from typing import Any

_HOMES = {
    "Failure": "morvex_cli.faults",
    "Fault": "morvex_cli.faults",
    "RunStopped": "morvex_cli.faults",
    "Summary": "morvex_cli.summary",
    "TraceFormatError": "morvex_cli.engine_trace",
    "TraceView": "morvex_cli.trace_view",
    "__version__": "morvex_cli.version",
    "diagnostics_into": "morvex_cli.diagnostics",
    "main": "morvex_cli.entry",
    "run_corpus": "morvex_cli.corpus",
    "trace_html": "morvex_cli.trace_view",
    "trace_view": "morvex_cli.trace_view",
    "write_trace_html": "morvex_cli.trace_view",
}

__all__ = sorted(_HOMES)


def __getattr__(name: str) -> Any:
    home = _HOMES.get(name)
    if home is None:
        raise AttributeError(f"module {__name__!r} has no attribute {name!r}")
    value = getattr(importlib.import_module(home), name)
    globals()[name] = value
    return value


def __dir__() -> list[str]:
    return sorted(set(globals()) | set(__all__))


class _Package(ModuleType):
    def __setattr__(self, name: str, value: object) -> None:
        # The import system binds each submodule here once it is loaded; the
        # function trace_view keeps its name over the module trace_view.
        if name in _HOMES and isinstance(value, ModuleType):
            return
        super().__setattr__(name, value)


sys.modules[__name__].__class__ = _Package
