"""The `morvex` command and the helpers it shares with programs that call the module."""

from morvex_cli.command import main
from morvex_cli.diagnostics import diagnostics_into
from morvex_cli.version import __version__

__all__ = ["__version__", "diagnostics_into", "main"]
