"""The engine's step loop and its printed lines, written out step by step.

The one pure-Python twin of the engine: the differential tests hold the module against it, and
the engine benchmark times it as its yardstick, printing its lines through `os.write`.
"""

from . import unicode_data

SEPARATOR = "+"
ESCAPED_CATEGORIES = ("Cc", "Cf", "Cs", "Co", "Cn", "Zl", "Zp", "Zs")
SIMPLE_ESCAPES = {"\0": "\\0", "\t": "\\t", "\n": "\\n", "\r": "\\r", '"': '\\"', "\\": "\\\\"}


def quote(match):
    """A match as the match-list line writes it."""
    if match.isascii() and match.isprintable():
        # Printable ASCII has no property that asks for an escape: the common case, kept cheap.
        return '"' + match.replace("\\", "\\\\").replace('"', '\\"') + '"'
    out = []
    for char in match:
        code_point = ord(char)
        if char in SIMPLE_ESCAPES:
            out.append(SIMPLE_ESCAPES[char])
        elif code_point in unicode_data.property_set("Grapheme_Extend") or (
            char != " " and code_point in unicode_data.category_set(*ESCAPED_CATEGORIES)
        ):
            out.append(f"\\u{{{code_point:x}}}")
        else:
            out.append(char)
    return '"' + "".join(out) + '"'


def run(tokens, ruleset, print_line):
    """Runs the engine on `tokens` and `ruleset` (a dict of str to str), handing every line it
    prints to `print_line`, without its line feed: the label-rule lines first, in the ruleset's
    order (the module's order is unspecified), then the lines of the steps, in order.

    Returns the levels as lists of (data, children) pairs.
    """
    label_rules = {}
    pattern_rules = {}
    max_pattern_length = 1
    for key, value in ruleset.items():
        pieces = key.count(SEPARATOR) + 1
        if pieces >= 2:
            pattern_rules[key] = value
            max_pattern_length = max(max_pattern_length, pieces)
        else:
            print_line(f"{key} : {value}")
            label_rules[key] = value

    levels = [[(token, []) for token in tokens]]
    while True:
        labels = [label_rules.get(data, "") for data, _ in levels[-1]]
        n = len(labels)
        offset = 0
        matches = []
        for i in range(n):
            span = max_pattern_length
            while span >= 2:
                lower = offset + i
                upper = lower + span - 1
                print_line(f"lower : {lower} ; upper : {upper} ; len : {n}")
                if upper > n:
                    break
                window = SEPARATOR.join(labels[lower:upper])
                print_line(window)
                span -= 1
                if window in pattern_rules:
                    matches.append(window)
                    offset += span
        print_line("[" + ", ".join(quote(match) for match in matches) + "]")
        if matches:
            levels.append([(match, [m]) for m, match in enumerate(matches)])
        else:
            levels.append([("0", [])])
        if len(matches) < 2:
            return levels


def trace(tokens, ruleset):
    """Runs the engine; returns (levels, label_lines, step_lines): the levels as `run` returns
    them, the label-rule lines (their order is unspecified) and the lines of the steps."""
    lines = []
    levels = run(tokens, ruleset, lines.append)
    label_count = sum(1 for key in ruleset if SEPARATOR not in key)
    return levels, lines[:label_count], lines[label_count:]
