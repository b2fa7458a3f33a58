"""Helpers of the tests of the `morvex` command, which run it as a user does: the
installed console script in a subprocess."""

import os
import stat
import subprocess
import sys
from pathlib import Path

import pytest

import morvex
from morvex_tools import diagnostics_into

SCRIPT = Path(sys.executable).parent / "morvex"

# The worked example of the engine: one match, so a two-level tree.
RULES = {"le": "DET", "chat": "N", "DET+N": "GN", "X+Y+Z": "W"}
TEXT = "le chat dort"

IS_ROOT = os.geteuid() == 0


def run_cli(
    *args,
    stdin=b"",
    cwd=None,
    stdout=subprocess.PIPE,
    stderr=subprocess.PIPE,
    shell=None,
    prefix=(),
):
    """Runs the command with `args`, after the words of `prefix`. `shell`, a line of
    sh, runs the whole as `"$@"` (`'exec "$@" >&-'` runs it with standard output
    closed). `stdin` is bytes to feed, or a file or descriptor to read from."""
    if not SCRIPT.exists():
        pytest.fail(f"the console script is not installed beside the interpreter: {SCRIPT}")
    command = [*prefix, str(SCRIPT), *map(os.fsdecode, args)]
    if shell is not None:
        command = ["sh", "-c", shell, "sh", *command]
    feed = {"input": stdin} if isinstance(stdin, bytes) else {"stdin": stdin}
    return subprocess.run(command, stdout=stdout, stderr=stderr, cwd=cwd, timeout=60, **feed)


def expected_xml(text, rules=None):
    with diagnostics_into(os.devnull):
        return morvex.engine(morvex.tokenize(text), RULES if rules is None else rules).to_xml()


def snapshot(folder):
    """Every entry of `folder`: its bytes (or link target) and its mode, to show that a
    run changed nothing and left no temporary file."""
    entries = {}
    for path in sorted(Path(folder).iterdir()):
        status = path.lstat()
        if stat.S_ISLNK(status.st_mode):
            content = ("link", os.readlink(path))
        elif stat.S_ISREG(status.st_mode):
            content = path.read_bytes()
        else:
            content = stat.S_IFMT(status.st_mode)
        entries[path.name] = (content, stat.S_IMODE(status.st_mode))
    return entries


def unprivileged_command():
    """The prefix that runs a command without root's power to write any file: as root,
    setpriv drops the capabilities that override file permissions; otherwise none."""
    if not IS_ROOT:
        return []
    setpriv = "/usr/bin/setpriv"
    if not os.path.exists(setpriv):
        pytest.skip("as root, this needs setpriv to drop the power to override permissions")
    return [setpriv, "--bounding-set=-dac_override,-dac_read_search,-fowner", "--"]
