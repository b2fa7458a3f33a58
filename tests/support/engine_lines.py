"""What morvex prints on file descriptor 1, captured, and the engine's lines read back into the
windows that matched."""

import contextlib
import os
import re
import sys
import tempfile

BOUNDS_LINE = re.compile(rb"lower : (\d+) ; upper : (\d+) ; len : (\d+)")


@contextlib.contextmanager
def captured_standard_output():
    """Points file descriptor 1 at a temporary file for the block; the list it yields then
    holds the bytes written there."""
    captured = []
    if sys.stdout is not None:
        sys.stdout.flush()
    saved = os.dup(1)
    with tempfile.TemporaryFile() as capture:
        os.dup2(capture.fileno(), 1)
        try:
            yield captured
        finally:
            os.dup2(saved, 1)
            os.close(saved)
        capture.seek(0)
        captured.append(capture.read())


def printed_by_module(morvex, text, rules, xml=True):
    """The lines that tokenize, engine and to_xml print in that order, and the XML."""
    with captured_standard_output() as printed:
        tree = morvex.engine(morvex.tokenize(text), rules)
        exported = tree.to_xml() if xml else None
    return printed[0], exported


def label_rule_count(rules):
    return sum(1 for key in rules if "+" not in key)


def comparable_lines(lines, rules):
    """`lines` as two module files of one process print them alike: as they are on Linux, where
    every module file derives its rule tables' hash key from the process's start; elsewhere each
    draws its own, and the leading label-rule lines, printed in the order the table hashes them,
    are sorted."""
    if sys.platform.startswith("linux"):
        return lines
    parts = lines.split(b"\n")
    count = label_rule_count(rules)
    return b"\n".join(sorted(parts[:count]) + parts[count:])


def matches_in_lines(lines, rules):
    """The windows that matched, as (step, first, last, key), read back from the engine's lines:
    after the label-rule lines, each bounds line whose upper bound lies within the level is
    followed by its window line, a match when it is a pattern key; the line after a step's
    bounds lines is its match list."""
    patterns = {key.encode() for key in rules if "+" in key}
    parts = lines.split(b"\n")[label_rule_count(rules) :]
    matches = []
    step = 1
    position = 0
    while position < len(parts) and not parts[position].startswith(b"lvl : "):
        bounds = BOUNDS_LINE.fullmatch(parts[position])
        position += 1
        if bounds is None:
            step += 1
            continue
        lower, upper, length = map(int, bounds.groups())
        if upper <= length:
            window = parts[position]
            position += 1
            if window in patterns:
                matches.append((step, lower, upper - 1, window.decode()))
    return matches
