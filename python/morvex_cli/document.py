"""The XML the command writes: a text's document as the export gives it, or the
documents of several texts gathered in one corpus document."""

from __future__ import annotations

from morvex_cli.names import shown_name
from morvex_cli.targets import Target

CORPUS_START = b"<corpus>\n"
CORPUS_END = b"</corpus>\n"

_ATTRIBUTE_ENTITIES = (
    ("&", "&amp;"),
    ("<", "&lt;"),
    (">", "&gt;"),
    ('"', "&quot;"),
    ("'", "&apos;"),
)


def escape_attribute(value: str) -> str:
    for char, entity in _ATTRIBUTE_ENTITIES:
        value = value.replace(char, entity)
    return value


def indent(document: str, depth: int) -> str:
    prefix = "\t" * depth
    return "\n".join(prefix + line for line in document.split("\n"))


class DocumentWriter:
    """Writes one document per text to `output`: the text's own with a single
    input, otherwise each inside `<text source="FILE">` of one `<corpus>`."""

    def __init__(self, output: Target, several: bool) -> None:
        self._output = output
        self._several = several

    def begin(self) -> None:
        if self._several:
            self._output.write(CORPUS_START)

    def add(self, source: str, document: str) -> None:
        if self._several:
            attribute = escape_attribute(shown_name(source))
            document = f'\t<text source="{attribute}">\n{indent(document, 2)}\n\t</text>'
        self._output.write(document.encode("utf-8") + b"\n")

    def end(self) -> None:
        if self._several:
            self._output.write(CORPUS_END)
