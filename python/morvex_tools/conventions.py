"""What the module makes of rules and texts, which every part of this package must agree on."""

from __future__ import annotations

# Joins the labels of a window into the key of a pattern rule; a rule whose key
# holds it is a pattern rule, any other a label rule.
PATTERN_SEPARATOR = "+"

# The characters that XML 1.0 cannot carry: the C0 controls but tab, line feed and
# carriage return, and U+FFFE, U+FFFF. The export writes characters unchanged.
NOT_IN_XML = (
    "".join(map(chr, [*range(0x00, 0x09), 0x0B, 0x0C, *range(0x0E, 0x20)])) + "\ufffe\uffff"
)

# Among those, the two that the tokenizer takes for white space: they separate
# tokens and never reach the export.
TOKENIZER_SPACES = "\x0b\x0c"
