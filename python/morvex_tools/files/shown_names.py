"""File names as the command shows them: in its messages and in the XML it writes."""

from __future__ import annotations

import functools
import re


@functools.cache
def _escaped() -> re.Pattern[str]:
    """A backslash (doubled, so that the escapes below read back), the surrogates
    that stand for bytes that are not UTF-8, control characters (which XML cannot
    carry, or would turn into spaces in an attribute, or which end a line of a
    message) and the two non-characters that XML cannot carry. Compiled when first
    needed: it takes longer than the rest of a short run's Python work."""
    return re.compile("[\\\\\x00-\x1f\x7f-\x9f\ud800-\udfff\ufffe\uffff]")


def _escape(match: re.Match[str]) -> str:
    char = match.group()
    if char == "\\":
        return "\\\\"
    code = ord(char)
    if 0xDC80 <= code <= 0xDCFF:
        # How Python hands over a byte of a file name that is not UTF-8.
        return f"\\x{code - 0xDC00:02X}"
    return f"\\u{{{code:x}}}"


def shown_name(path: str) -> str:
    """`path` on one line that XML can carry: a backslash is doubled, a byte that
    is not UTF-8 becomes \\xNN and a control character, a lone surrogate or a
    non-character becomes \\u{N} (hexadecimal). The name can be read back from it."""
    # Every character escaped but the backslash is one that is not printable.
    if path.isprintable() and "\\" not in path:
        return path
    return _escaped().sub(_escape, path)
