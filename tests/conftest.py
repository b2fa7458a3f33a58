"""Shared fixtures of the Python-surface tests."""

import json
import os
from pathlib import Path

import pytest
from cli_support import RULES, TEXT
from support.fatal_exception import fatal_exception_type

# The command and these checks of the module rest on POSIX: pipes drained by a
# thread, signals, resource limits, fork, /dev/full. Elsewhere (Windows) the
# module's own tests run, and the command's one line is checked in test_cli.
POSIX_ONLY = [
    "test_cli.py",
    "test_cli_*.py",
    "test_readme_corpus.py",
    "test_drained_output.py",
    "test_stalled_output.py",
    "test_fault_containment.py",
    "test_leaks.py",
    "test_library.py",
    "test_trace_browser.py",
]
collect_ignore_glob = [] if os.name == "posix" else POSIX_ONLY


@pytest.fixture(name="fatal_exception_type", scope="session")
def fatal_exception_type_fixture():
    """The module's fatal exception type, which is not in its namespace."""
    return fatal_exception_type()


@pytest.fixture
def workdir(tmp_path):
    """A folder with the rules file and the text of the command's tests."""
    (tmp_path / "rules.json").write_text(json.dumps(RULES), encoding="utf-8")
    (tmp_path / "texte.txt").write_text(TEXT, encoding="utf-8")
    return tmp_path


def pytest_configure(config):
    config.addinivalue_line(
        "markers",
        "exhausts_memory: provokes memory exhaustion on purpose; skipped in the sanitizer run "
        "(MORVEX_SANITIZED=1), whose allocator reserves its own address space and aborts "
        "instead of failing an allocation",
    )


def pytest_collection_modifyitems(config, items):
    if os.environ.get("MORVEX_SANITIZED") != "1":
        return
    skip = pytest.mark.skip(reason="memory exhaustion cannot be provoked under the sanitizers")
    for item in items:
        if "exhausts_memory" in item.keywords:
            item.add_marker(skip)


ARTIFACTS = pytest.StashKey[list]()


@pytest.fixture(scope="session")
def artifact_path(request):
    """A path under build/test-artifacts/ for a file a test leaves to be looked
    at; the paths are listed at the end of the run."""
    folder = Path(__file__).resolve().parents[1] / "build" / "test-artifacts"
    saved = request.config.stash.setdefault(ARTIFACTS, [])

    def path_for(name):
        folder.mkdir(parents=True, exist_ok=True)
        saved.append(folder / name)
        return folder / name

    return path_for


def pytest_terminal_summary(terminalreporter, config):
    saved = [path for path in config.stash.get(ARTIFACTS, []) if path.exists()]
    if saved:
        terminalreporter.write_sep("-", "test artifacts")
        for path in saved:
            terminalreporter.write_line(str(path))
