"""Shared fixtures of the Python-surface tests."""

import pytest

import morvex


@pytest.fixture(scope="session")
def fatal_exception_type():
    """The module's fatal exception type, which is not in its namespace: take it
    from an instance caught on an index error."""
    try:
        morvex.Tree([]).get_children(1, 0)
    except BaseException as error:  # noqa: BLE001 - the type is what we are after
        return type(error)
    pytest.fail("an out-of-range query raised nothing")
