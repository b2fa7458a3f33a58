"""Unicode 15.0 properties read straight from the UCD files, for the model's character classes.

Python's own unicodedata follows the interpreter's Unicode version, not 15.0, so the model reads
the same files the module's tables are generated from.
"""

import bisect
from functools import cache

from support.shared_data import UCD

CORE_PROPERTIES = UCD / "DerivedCoreProperties.txt"
GENERAL_CATEGORIES = UCD / "extracted" / "DerivedGeneralCategory.txt"
# The files the model reads, which sit beside the repository, not in it.
FILES = (CORE_PROPERTIES, GENERAL_CATEGORIES)


def _ranges(path, wanted):
    """Sorted (first, last) code point ranges of the lines of `path` whose value is in `wanted`."""
    ranges = []
    for line in path.read_text(encoding="utf-8").splitlines():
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
    return _RangeSet(_ranges(CORE_PROPERTIES, {name}))


@cache
def category_set(*categories):
    """The code points whose general category is one of `categories`."""
    return _RangeSet(_ranges(GENERAL_CATEGORIES, set(categories)))
