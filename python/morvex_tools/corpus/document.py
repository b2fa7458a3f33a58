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


def document_pieces(source: str, document: bytes) -> tuple[bytes, ...]:
    """What a text adds to a corpus document: its own document (UTF-8) inside
    `<text source="FILE">`, each of its lines indented by two tabs. A text
    without a corpus document adds its document and a line feed; a corpus
    document is `CORPUS_START`, these in the order of the inputs, `CORPUS_END`."""
    attribute = escape_attribute(shown_name(source)).encode("utf-8")
    return (
        b'\t<text source="' + attribute + b'">\n\t\t',
        document.replace(b"\n", b"\n\t\t"),
        b"\n\t</text>\n",
    )
