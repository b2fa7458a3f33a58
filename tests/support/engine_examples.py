"""The engine's worked examples, from the table that the C++ tests read too."""

import json
from pathlib import Path

EXAMPLES_FILE = Path(__file__).resolve().parents[1] / "data" / "engine_examples.json"


def engine_examples():
    """Every example, in order: a dict of its name, tokens, rules, label_lines (sorted), lines
    (those printed after the label-rule lines) and levels (bottom first, each node as a pair
    of its text and its children)."""
    return json.loads(EXAMPLES_FILE.read_text(encoding="utf-8"))["examples"]
