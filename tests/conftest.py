"""Shared fixtures of the Python-surface tests."""

import os

import pytest
from support.fatal_exception import fatal_exception_type


@pytest.fixture(name="fatal_exception_type", scope="session")
def fatal_exception_type_fixture():
    """The module's fatal exception type, which is not in its namespace."""
    return fatal_exception_type()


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
