"""The `morvex` command, the corpus runner behind it, and the helpers it shares with
programs that call the module. Names are imported when first used, so that a
worker process loads only what analysing a file needs."""

from __future__ import annotations

import importlib
from typing import Any

_HOMES = {
    "Failure": "morvex_cli.faults",
    "Fault": "morvex_cli.faults",
    "RunStopped": "morvex_cli.faults",
    "Summary": "morvex_cli.summary",
    "__version__": "morvex_cli.version",
    "diagnostics_into": "morvex_cli.diagnostics",
    "main": "morvex_cli.command",
    "run_corpus": "morvex_cli.corpus",
}

__all__ = sorted(_HOMES)


def __getattr__(name: str) -> Any:
    home = _HOMES.get(name)
    if home is None:
        raise AttributeError(f"module {__name__!r} has no attribute {name!r}")
    return getattr(importlib.import_module(home), name)


def __dir__() -> list[str]:
    return sorted(set(globals()) | set(__all__))
