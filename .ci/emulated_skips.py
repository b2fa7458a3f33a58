"""Pytest plugin of the emulated runs (.ci/emulated.sh): skips, each with its reason, the tests
that do not depend on the processor, which run natively, and those that qemu-user cannot host.
Everything else, the module's own tests, runs on the emulated processor.

Loaded with `-p emulated_skips`; MORVEX_EMULATED names the emulated processor."""

import os
from collections import Counter
from fnmatch import fnmatch
from pathlib import Path

import pytest

MACHINE = os.environ.get("MORVEX_EMULATED", "an emulated processor")

INDEPENDENT = (
    "the command, the corpus runner and the trace page are pure Python over the module: run "
    "natively (they start the console script or a browser, which the emulated interpreter has not)"
)
# Test files by glob (relative to the repository's root), with the reason they are skipped.
BY_FILE = {
    **{
        line: INDEPENDENT
        for line in Path(__file__)
        .with_name("interpreter-independent-tests.txt")
        .read_text(encoding="utf-8")
        .splitlines()
        if line and not line.startswith("#")
    },
    "tests/test_stubs.py": "mypy is not installed for the emulated interpreter; the stubs "
    "describe the same interface on every processor: checked natively",
}

# Tests by node id (prefix), with the reason they are skipped.
BY_TEST = {
    "tests/test_stalled_output.py::test_a_signal_ends_the_command_waiting_to_write_its_trace": (
        INDEPENDENT
    ),
}

# Markers of the tests that qemu-user cannot host, with the reason.
BY_MARKER = {
    "exhausts_memory": "qemu-user does not apply the guest's address-space limit "
    "(RLIMIT_AS), so memory exhaustion cannot be provoked",
}

SKIPPED = pytest.StashKey[Counter]()
UNCOLLECTED = pytest.StashKey[list]()


def reason_to_skip(item, root):
    path = item.path.relative_to(root).as_posix()
    for glob, reason in BY_FILE.items():
        if fnmatch(path, glob):
            return reason
    for prefix, reason in BY_TEST.items():
        if item.nodeid.startswith(prefix.removeprefix("tests/")) or item.nodeid.startswith(prefix):
            return reason
    return next((why for marker, why in BY_MARKER.items() if marker in item.keywords), None)


def pytest_ignore_collect(collection_path, config):
    # A file that runs natively is not even imported here: it may need a package that only the
    # native run installs (NLTK, Dask). Its tests are skipped unseen, and counted as files.
    if not collection_path.is_file():
        return None
    path = collection_path.relative_to(config.rootpath).as_posix()
    if any(fnmatch(path, glob) for glob in BY_FILE if BY_FILE[glob] == INDEPENDENT):
        config.stash.setdefault(UNCOLLECTED, []).append(path)
        return True
    return None


def pytest_collection_modifyitems(config, items):
    skipped = config.stash.setdefault(SKIPPED, Counter())
    for item in items:
        reason = reason_to_skip(item, config.rootpath)
        if reason:
            item.add_marker(pytest.mark.skip(reason=f"on {MACHINE}: {reason}"))
            skipped[reason] += 1


def pytest_terminal_summary(terminalreporter, config):
    # One line per reason: pytest's own report (-rs) gives one per test's line.
    terminalreporter.write_sep("-", f"skipped on {MACHINE}")
    uncollected = config.stash.get(UNCOLLECTED, [])
    if uncollected:
        terminalreporter.write_line(f"{len(uncollected):4} files not collected: {INDEPENDENT}")
    for reason, count in config.stash.get(SKIPPED, Counter()).most_common():
        terminalreporter.write_line(f"{count:4} {reason}")
