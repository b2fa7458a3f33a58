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

# Markers of the tests that qemu-user cannot host, with the reason.
BY_MARKER = {
    "exhausts_memory": "qemu-user does not apply the guest's address-space limit "
    "(RLIMIT_AS), so memory exhaustion cannot be provoked",
}

SKIPPED = pytest.StashKey[Counter]()


def reason_to_skip(item, root):
    path = item.path.relative_to(root).as_posix()
    for glob, reason in BY_FILE.items():
        if fnmatch(path, glob):
            return reason
    return next((why for marker, why in BY_MARKER.items() if marker in item.keywords), None)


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
    for reason, count in config.stash.get(SKIPPED, Counter()).most_common():
        terminalreporter.write_line(f"{count:4} {reason}")
