"""The engine's step loop and its printed lines, written out step by step."""

from . import unicode_data

ESCAPED_CATEGORIES = ("Cc", "Cf", "Cs", "Co", "Cn", "Zl", "Zp", "Zs")
SIMPLE_ESCAPES = {"\0": "\\0", "\t": "\\t", "\n": "\\n", "\r": "\\r", '"': '\\"', "\\": "\\\\"}


def quote(match):
    """A match as the match-list line writes it."""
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


def run(tokens, ruleset):
    """Runs the engine on `tokens` and `ruleset` (a dict of str to str).

    Returns (levels, label_lines, step_lines): levels as lists of (data, children) pairs, the
    label-rule lines (their order is unspecified) and the lines printed by the steps, in order.
    """
    label_rules = {key: value for key, value in ruleset.items() if "+" not in key}
    pattern_rules = {key: value for key, value in ruleset.items() if "+" in key}
    max_pattern_length = max([key.count("+") + 1 for key in pattern_rules], default=1)
    label_lines = [f"{key} : {value}" for key, value in label_rules.items()]

    levels = [[(token, []) for token in tokens]]
    lines = []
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
                lines.append(f"lower : {lower} ; upper : {upper} ; len : {n}")
                if upper > n:
                    break
                window = "+".join(labels[lower:upper])
                lines.append(window)
                span -= 1
                if window in pattern_rules:
                    matches.append(window)
                    offset += span
        lines.append("[" + ", ".join(quote(match) for match in matches) + "]")
        if matches:
            levels.append([(match, [m]) for m, match in enumerate(matches)])
        else:
            levels.append([("0", [])])
        if len(matches) < 2:
            return levels, label_lines, lines
