"""The tokenizer's transducer written out as its table, one cell per state and character class.

Two cells differ from the table as first drawn: a token is closed only when it is not empty, and
a token still pending at the end of the text is added to the result.
"""

from . import unicode_data

BLANKS = frozenset(
    [*range(0x09, 0x0E), 0x20, 0x85, 0xA0, 0x1680, *range(0x2000, 0x200B)]
    + [0x2028, 0x2029, 0x202F, 0x205F, 0x3000]
)
STOP_MARKS = frozenset("!.?")
SEPARATORS = frozenset(",:;«»–“”")
APOSTROPHES = frozenset("'’")


def char_class(char):
    """The class of one character, tested in the table's order."""
    code_point = ord(char)
    if char.isascii():
        if char.isalnum():
            return "WordChar"
    elif code_point in unicode_data.property_set(
        "Alphabetic"
    ) or code_point in unicode_data.category_set("Nd", "Nl", "No"):
        return "WordChar"
    if code_point in BLANKS:
        return "Blank"
    if char in STOP_MARKS:
        return "StopMark"
    if char in SEPARATORS:
        return "Separator"
    if char in APOSTROPHES:
        return "Apostrophe"
    return "Other"


# (state, class) -> (actions, next state), exactly as the transducer's table reads.
TABLE = {
    ("Space", "WordChar"): (("append",), "Word"),
    ("Space", "Blank"): (("drop",), "Space"),
    ("Space", "StopMark"): (("append",), "Stop"),
    ("Space", "Separator"): (("emit",), "Mark"),
    ("Space", "Apostrophe"): (("append",), "Mark"),
    ("Space", "Other"): (("append",), "Space"),
    ("Word", "WordChar"): (("append",), "Word"),
    ("Word", "Blank"): (("close", "drop"), "Space"),
    ("Word", "StopMark"): (("close", "append"), "Stop"),
    ("Word", "Separator"): (("close", "emit"), "Mark"),
    ("Word", "Apostrophe"): (("append", "close"), "Mark"),
    ("Word", "Other"): (("append",), "Word"),
    ("Stop", "WordChar"): (("close", "append"), "Word"),
    ("Stop", "Blank"): (("close", "drop"), "Space"),
    ("Stop", "StopMark"): (("append",), "Stop"),
    ("Stop", "Separator"): (("close", "emit"), "Mark"),
    ("Stop", "Apostrophe"): (("close", "append"), "Mark"),
    ("Stop", "Other"): (("append",), "Stop"),
    ("Mark", "WordChar"): (("append",), "Word"),
    ("Mark", "Blank"): (("drop",), "Space"),
    ("Mark", "StopMark"): (("close", "append"), "Stop"),
    ("Mark", "Separator"): (("emit",), "Mark"),
    ("Mark", "Apostrophe"): (("append",), "Mark"),
    ("Mark", "Other"): (("append",), "Mark"),
}


def tokenize(text):
    """The tokens of `text`, one character at a time through the table."""
    tokens = []
    pending = ""
    state = "Space"
    for char in text:
        actions, state = TABLE[state, char_class(char)]
        for action in actions:
            if action == "append":
                pending += char
            elif action == "close":
                if pending:
                    tokens.append(pending)
                pending = ""
            elif action == "emit":
                tokens.append(char)
    if pending:
        tokens.append(pending)
    return tokens
