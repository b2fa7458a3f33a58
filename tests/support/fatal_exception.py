"""The module's fatal exception type, which is not in its namespace."""

import morvex


def fatal_exception_type():
    """The type of the exception raised by a query at a position the tree does not have."""
    try:
        morvex.Tree([]).get_children(1, 0)
    except BaseException as error:  # noqa: BLE001 - the type is what we are after
        return type(error)
    raise AssertionError("an out-of-range query raised nothing")
