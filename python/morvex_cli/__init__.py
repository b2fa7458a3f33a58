"""The `morvex` command and the helpers it shares with programs that call the module."""

from morvex_cli.command import main
from morvex_cli.diagnostics import diagnostics_into
from morvex_cli.engine_trace import TraceFormatError
from morvex_cli.trace_view import TraceView, trace_html, trace_view, write_trace_html
from morvex_cli.version import __version__

__all__ = [
    "TraceFormatError",
    "TraceView",
    "__version__",
    "diagnostics_into",
    "main",
    "trace_html",
    "trace_view",
    "write_trace_html",
]
