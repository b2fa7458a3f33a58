"""Unicode 15.0 properties read straight from the UCD files, for the model's character classes.

Python's own unicodedata follows the interpreter's Unicode version, not 15.0, so the model reads
the same files the module's tables are generated from.
"""

import bisect
from functools import cache
from pathlib import Path

UCD_DIR = Path(__file__).resolve().parents[2].parent / "shared" / "ucd-15.0.0"
_FILES = ("DerivedCoreProperties.txt", "extracted/DerivedGeneralCategory.txt")


def available():
    """Whether the UCD files are there (they sit beside the repository, not in it)."""
    return all((UCD_DIR / name).is_file() for name in _FILES)


def _ranges(name, wanted):
    """Sorted (first, last) code point ranges of the lines of `name` whose value is in `wanted`."""
    ranges = []
    for line in (UCD_DIR / name).read_text(encoding="utf-8").splitlines():
        fields = line.split("#", 1)[0].split(";")
        if len(fields) < 2 or fields[1].strip() not in wanted:
            continue
        first, _, last = fields[0].strip().partition("..")
        ranges.append((int(first, 16), int(last or first, 16)))
    ranges.sort()
    return ranges


class _RangeSet:
    def __init__(self, ranges):
        self._firsts = [first for first, _ in ranges]
        self._lasts = [last for _, last in ranges]

    def __contains__(self, code_point):
        k = bisect.bisect_right(self._firsts, code_point) - 1
        return k >= 0 and code_point <= self._lasts[k]


@cache
def property_set(name):
    """The code points of the derived property `name` (Alphabetic, Grapheme_Extend)."""
    return _RangeSet(_ranges("DerivedCoreProperties.txt", {name}))


@cache
def category_set(*categories):
    """The code points whose general category is one of `categories`."""
    return _RangeSet(_ranges("extracted/DerivedGeneralCategory.txt", set(categories)))
