"""Where the `morvex` command starts. Its safe targets, its signal handling and its
workers rest on POSIX calls; on another system it says so in one line, where an
import would otherwise fail with a traceback. The module itself works everywhere."""

from __future__ import annotations

import os
import sys
from collections.abc import Sequence

NEEDS_POSIX = (
    "morvex: error: the morvex command needs a POSIX system (Linux, macOS); "
    "the morvex module works here: import morvex"
)


def main(argv: Sequence[str] | None = None) -> int:
    if os.name != "posix":
        print(NEEDS_POSIX, file=sys.stderr)
        return 2
    from morvex_tools.cli.command import main as run_command

    return run_command(argv)
