"""Where the `morvex` command starts. Its safe targets, its signal handling and its
workers rest on POSIX calls; on another system it says so in one line, where an
import would otherwise fail with a traceback. The module itself works everywhere."""

from __future__ import annotations

import os
import signal
import sys
from collections.abc import Sequence

NEEDS_POSIX = (
    "morvex: error: the morvex command needs a POSIX system (Linux, macOS); "
    "the morvex module works here: import morvex"
)


def main(argv: Sequence[str] | None = None) -> int:
    # Ctrl-C before the command has its own handling (while it imports) ends the
    # process as Ctrl-C does any command, instead of printing a traceback: nothing
    # is written yet. Left ignored when it was ignored (a background job).
    if signal.getsignal(signal.SIGINT) is signal.default_int_handler:
        signal.signal(signal.SIGINT, signal.SIG_DFL)
    if os.name != "posix":
        print(NEEDS_POSIX, file=sys.stderr)
        return 2
    from morvex_tools.cli.command import main as run_command

    return run_command(argv)
