"""The trace page's document: its markup, its inline style and script, and its data as JSON."""

from __future__ import annotations

import base64
import hashlib
import html
import json
from functools import cache
from importlib import resources
from typing import Any

DATA_ELEMENT_ID = "trace-data"

# Characters that could end the data's script element or open a comment or a
# tag inside it; JSON allows every one of them written as \uXXXX.
JSON_IN_SCRIPT_ESCAPES = (
    ("<", "\\u003c"),
    (">", "\\u003e"),
    ("&", "\\u0026"),
    ("\u2028", "\\u2028"),
    ("\u2029", "\\u2029"),
)

TEMPLATE = """\
<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; \
script-src '{script_hash}'; style-src '{style_hash}'; img-src data:">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>{title}</title>
<link rel="icon" href="data:,">
<style>{style}</style>
</head>
<body>
<header>
<h1>{title}</h1>
<p id="text-summary"></p>
<label id="text-choice" hidden>Text <select id="text-select"></select></label>
<div id="steps" role="tablist" aria-label="Engine steps"></div>
<form id="tools" autocomplete="off">
<label>Find <input id="search" type="search" placeholder="token, label or group name"></label>
<label title="Case-sensitive, the whole token, label or name"><input id="search-exact" \
type="checkbox"> exact</label>
<button id="search-next" type="submit">Find next</button>
<span id="search-status" role="status"></span>
<label>Pattern <select id="pattern"></select></label>
<button id="pattern-next" type="button">Next match</button>
<span id="pattern-status" role="status"></span>
</form>
<nav id="pager" aria-label="Pages">
<button id="page-previous" type="button">&#9664; Previous</button>
<span id="page-status"></span>
<button id="page-next" type="button">Next &#9654;</button>
</nav>
</header>
<main id="pane">
<section id="step-info">
<p id="step-summary"></p>
<p class="list">Match list: <code id="match-list"></code>
<button id="match-list-all" type="button" hidden>Show all</button></p>
</section>
<div id="view"></div>
</main>
<aside id="legend">
<details open>
<summary>How to read the trace</summary>
<ul>
<li>Each step of the engine scans one level. Step 1 scans the tokens, in reading order; under
each token is its label: the value of the label rule whose key is the token, spelled exactly
alike; &#8709; marks a token without one.</li>
<li>A bracket marks a window that matched, a group: its labels, joined with &ldquo;+&rdquo;, are a
pattern key. The key is written under the bracket, the group's name (the value of that pattern
rule) beside it in grey, and the window becomes one node of the next level.
The page shows exactly what the engine did, odd windows included: a single label that holds
&ldquo;+&rdquo; can match alone.</li>
<li id="legend-width"></li>
<li>Later steps see empty labels. Their nodes carry pattern keys, which all hold
&ldquo;+&rdquo;, and no label rule&rsquo;s key does, so every label after step 1 is empty:
only keys made of &ldquo;+&rdquo; alone (&ldquo;+&rdquo;, &ldquo;++&rdquo;, &hellip;) match
them. Under each node, in grey, the tokens its bracket covers.</li>
<li>Find looks for a token, a label, or the name of a group of the step shown, in any case and
anywhere in the value; &ldquo;exact&rdquo; asks for the whole value, case included. A change of
step keeps the place: the node that holds the token in view comes into view.</li>
<li>The engine stops after the first step that finds fewer than two matches. The match list is
the step&rsquo;s last diagnostic line, as the engine printed it. In the tree, node m of a level
names node m of the level below as its child: which nodes a match covered is what the brackets
show.</li>
</ul>
</details>
</aside>
<script type="application/json" id="{data_id}">{data}</script>
<script>{script}</script>
</body>
</html>
"""


def page_html(title: str, data: dict[str, Any]) -> str:
    """The whole document. Every text of the data reaches the page through the
    script's textContent, never as markup; the title is escaped here."""
    style, script = page_assets()
    return TEMPLATE.format(
        title=html.escape(title),
        style=style,
        script=script,
        style_hash=csp_hash(style),
        script_hash=csp_hash(script),
        data_id=DATA_ELEMENT_ID,
        data=json_in_script(data),
    )


def json_in_script(data: dict[str, Any]) -> str:
    text = json.dumps(data, ensure_ascii=False, separators=(",", ":"), allow_nan=False)
    # One replace per character scans the whole text at C speed, where a translation
    # table goes through a dictionary for every character.
    for character, escape in JSON_IN_SCRIPT_ESCAPES:
        text = text.replace(character, escape)
    return text


def csp_hash(source: str) -> str:
    """The Content-Security-Policy source that allows this one inline element."""
    digest = hashlib.sha256(source.encode("utf-8")).digest()
    return "sha256-" + base64.b64encode(digest).decode("ascii")


@cache
def page_assets() -> tuple[str, str]:
    """The page's style sheet and script, shipped beside this module."""
    folder = resources.files("morvex_tools.trace")
    style = (folder / "page.css").read_text(encoding="utf-8")
    script = (folder / "page.js").read_text(encoding="utf-8")
    for name, source, end_tag in (("style", style, "</style"), ("script", script, "</script")):
        if end_tag in source.lower():
            raise RuntimeError(f"the trace page's {name} must not contain {end_tag}>")
    return style, script
