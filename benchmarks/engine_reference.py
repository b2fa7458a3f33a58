"""A straightforward pure-Python rule engine, the yardstick for morvex.engine.

It follows the same algorithm line for line and prints the same diagnostic
lines to the same file descriptor through os.write: one call per line, the
straightforward way, or gathered into batches of about 64 KiB like the native
writer, so that a comparison can also leave the number of system calls aside.
"""

import os

SEPARATOR = "+"
BATCH_BYTES = 64 * 1024


class LineWriter:
    """Writes lines to a file descriptor, one by one or in batches."""

    def __init__(self, fd, batch):
        self.fd = fd
        self.batch = batch
        self.pending = []
        self.size = 0

    def line(self, text):
        data = (text + "\n").encode()
        self.pending.append(data)
        self.size += len(data)
        if not self.batch or self.size >= BATCH_BYTES:
            self.flush()

    def flush(self):
        data = b"".join(self.pending)
        self.pending = []
        self.size = 0
        while data:
            data = data[os.write(self.fd, data) :]


def quote(match):
    """The match-list form of one match (ASCII-only escaping is enough for
    the benchmark's grammar; the native engine handles all of Unicode)."""
    escaped = (
        match.replace("\\", "\\\\")
        .replace('"', '\\"')
        .replace("\0", "\\0")
        .replace("\t", "\\t")
        .replace("\n", "\\n")
        .replace("\r", "\\r")
    )
    return '"' + escaped + '"'


def engine(tokens, ruleset, fd=1, batch=False):
    """Runs the engine; returns the levels as lists of (data, children) pairs."""
    out = LineWriter(fd, batch)
    label_rules = {}
    pattern_rules = {}
    max_pattern_length = 1
    for key, value in ruleset.items():
        pieces = key.count(SEPARATOR) + 1
        if pieces >= 2:
            pattern_rules[key] = value
            max_pattern_length = max(max_pattern_length, pieces)
        else:
            out.line(f"{key} : {value}")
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
                out.line(f"lower : {lower} ; upper : {upper} ; len : {n}")
                if upper > n:
                    break
                window = SEPARATOR.join(labels[lower:upper])
                out.line(window)
                span -= 1
                if window in pattern_rules:
                    matches.append(window)
                    offset += span
        out.line("[" + ", ".join(quote(m) for m in matches) + "]")
        if matches:
            levels.append([(match, [m]) for m, match in enumerate(matches)])
        else:
            levels.append([("0", [])])
        if len(matches) < 2:
            break
    out.flush()
    return levels
