"""The XML the command writes: a text's document as the export gives it, or the
documents of several texts gathered in one corpus document."""

from __future__ import annotations

from morvex_tools.files.shown_names import shown_name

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


def document_bytes(source: str, document: str, wrapped: bool) -> bytes:
    """What a text adds to the output: its own document and a line feed, or, in a
    corpus document, that document inside `<text source="FILE">`. A corpus
    document is `CORPUS_START`, these in the order of the inputs, `CORPUS_END`."""
    if wrapped:
        attribute = escape_attribute(shown_name(source))
        document = f'\t<text source="{attribute}">\n{indent(document, 2)}\n\t</text>'
    return document.encode("utf-8") + b"\n"
