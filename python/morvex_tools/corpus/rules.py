"""The rules file: a JSON object of strings to strings, read and checked before any
text is."""

from __future__ import annotations

import json

from morvex_tools.conventions import NOT_IN_XML, PATTERN_SEPARATOR
from morvex_tools.errors import Refused
from morvex_tools.files.inputs import decode_utf8, input_name, read_whole
from morvex_tools.files.places import Place
from morvex_tools.files.standard_streams import StartUp


def json_type_name(value: object) -> str:
    names = {dict: "object", list: "array", str: "string", bool: "boolean", type(None): "null"}
    return names.get(type(value), "number")


def load_rules(place: Place, start: StartUp) -> dict[str, str]:
    what = "rules file "
    data, _ = read_whole(place, start, what)
    name = what + input_name(place.spelling)
    text = decode_utf8(data, name)
    try:
        rules = json.loads(text)
    except json.JSONDecodeError as error:
        raise Refused(
            f"{name} is not valid JSON: {error.msg} (line {error.lineno}, column {error.colno})"
        ) from None
    except RecursionError:
        raise Refused(f"{name} cannot be used: its JSON is nested too deeply") from None
    return checked_rules(rules, name)


def checked_rules(rules: object, name: str) -> dict[str, str]:
    """`rules` as the engine takes them, refused unless it maps strings to strings
    that can be written in XML where the tree carries them."""
    if not isinstance(rules, dict):
        raise Refused(
            f"{name} must hold a JSON object mapping strings to strings, "
            f"not {json_type_name(rules)}"
        )
    for key, value in rules.items():
        if not isinstance(key, str):
            raise Refused(f"{name}: the rule {key!r} must be a string")
        if not isinstance(value, str):
            raise Refused(
                f"{name}: the value of rule {json.dumps(key)} must be a string, "
                f"not {json_type_name(value)}"
            )
        for part in (key, value):
            try:
                part.encode("utf-8")
            except UnicodeEncodeError:
                raise Refused(
                    f"{name}: rule {json.dumps(key)} holds an unpaired surrogate escape"
                ) from None
        # A pattern key is what the tree's inner nodes carry into the XML; every
        # character XML cannot carry is one that is not printable.
        if PATTERN_SEPARATOR in key and not key.isprintable():
            found = next((char for char in key if char in NOT_IN_XML), None)
            if found is not None:
                raise Refused(
                    f"{name}: pattern rule {json.dumps(key)} holds U+{ord(found):04X}, "
                    "which cannot be written in XML"
                )
    return rules
