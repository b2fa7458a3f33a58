"""The analysis in the formats linguists use: CoNLL chunking columns, JSON Lines, DataFrames.

CoNLL columns are the token, its label and its IOB2 chunk tag from step 1, separated by one
space, one token per line, every text followed by one blank line (a text without tokens writes
nothing). So that each line splits into exactly three fields, whatever a token, a label or a
rule's name holds:
- `_` stands for the empty string, and for a token without a label (the engine treats the two
  alike: an empty label); a field that is `_` itself is written `%5F`;
- `%` and every white-space character are written as `%XX`, their UTF-8 bytes in hexadecimal,
  as in a URL: a name "groupe nominal" is tagged `B-groupe%20nominal`.
`decode_conll_field` turns a field back into what it stands for.
"""

from __future__ import annotations

import json
import re
from collections.abc import Iterable, Iterator
from typing import TYPE_CHECKING, Any, TextIO

if TYPE_CHECKING:
    from morvex_tools.analysis.groups import Analysis

EMPTY_FIELD = "_"
_ESCAPED = re.compile(r"[%\s]")
_PERCENT = re.compile(r"(?:%[0-9A-F]{2})+")

GROUP_COLUMNS = (
    "source",
    "step",
    "first",
    "last",
    "key",
    "name",
    "token_first",
    "token_last",
    "words",
)
TOKEN_COLUMNS = ("source", "position", "token", "label", "chunk")


def encode_conll_field(value: str | None) -> str:
    if not value:
        return EMPTY_FIELD
    if value == EMPTY_FIELD:
        return "%5F"
    return _ESCAPED.sub(lambda m: "".join(f"%{b:02X}" for b in m.group().encode()), value)


def decode_conll_field(field: str) -> str:
    """The text a CoNLL field stands for: `_` is the empty string."""
    if field == EMPTY_FIELD:
        return ""
    return _PERCENT.sub(lambda m: bytes.fromhex(m.group().replace("%", "")).decode(), field)


def conll_lines(analysis: Analysis) -> Iterator[str]:
    """A text's CoNLL lines, the blank line that ends it included."""
    if not analysis.tokens:
        return
    # Each distinct value encoded once: a text repeats most of its tokens.
    tokens = {token: encode_conll_field(token) for token in set(analysis.tokens)}
    labels = {label: encode_conll_field(label) for label in set(analysis.labels)}
    chunk_tags = analysis.chunk_tags()
    tags = {tag: tag[:2] + encode_conll_field(tag[2:]) for tag in set(chunk_tags) - {"O"}}
    tags["O"] = "O"
    for token, label, tag in zip(analysis.tokens, analysis.labels, chunk_tags, strict=True):
        yield f"{tokens[token]} {labels[label]} {tags[tag]}\n"
    yield "\n"


def jsonl_lines(analysis: Analysis) -> Iterator[str]:
    """One JSON object per group, one per line, in the order of `analysis.groups`."""
    for record in analysis.records():
        yield json.dumps(record, ensure_ascii=False) + "\n"


def write_conll(analyses: Iterable[Analysis], file: TextIO) -> None:
    """Writes the texts' CoNLL lines to a text file, one text at a time."""
    for analysis in analyses:
        file.write(analysis.to_conll())


def write_jsonl(analyses: Iterable[Analysis], file: TextIO) -> None:
    """Writes every text's group records as JSON Lines to a text file, one text at a time."""
    for analysis in analyses:
        file.write(analysis.to_jsonl())


def dataframe(analyses: Iterable[Analysis], of: str = "groups") -> Any:
    """A pandas DataFrame of the texts' group records (`of="groups"`) or token records
    (`of="tokens"`). pandas is imported here only: it is not a dependency of the package."""
    if of not in ("groups", "tokens"):
        raise ValueError(f"of must be 'groups' or 'tokens', not {of!r}")
    try:
        import pandas  # type: ignore[import-untyped,unused-ignore]
    except ImportError:
        raise ImportError("a DataFrame needs pandas: pip install pandas") from None
    if of == "groups":
        rows = [row for analysis in analyses for row in analysis.records()]
        return pandas.DataFrame.from_records(rows, columns=list(GROUP_COLUMNS))
    rows = [row for analysis in analyses for row in analysis.token_records()]
    return pandas.DataFrame.from_records(rows, columns=list(TOKEN_COLUMNS))
