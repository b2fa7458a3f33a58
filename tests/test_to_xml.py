"""Tree.to_xml: the exported text and the per-node lines on the process's stdout."""

import pytest

import morvex
from morvex_tools import diagnostics_into

# The export written out literally: each element's whole text is built, then
# copied line by line into its parent's body. Elements are (name, attributes,
# children, text) with children a list (empty when absent) and text None when
# absent.


def _escape(text):
    for char, entity in (("&", "&amp;"), ("<", "&lt;"), (">", "&gt;"), ("'", "&apos;")):
        text = text.replace(char, entity)
    return text.replace('"', "&quot;")


def _content(text):
    start = text.find("<![CDATA[")
    end = text.find("]]>", start) if start >= 0 else -1
    if end < 0:
        return _escape(text)
    return _escape(text[:start]) + text[start : end + 3] + _escape(text[end + 3 :])


def _lines(body):
    if not body:
        return []
    pieces = body.split("\n")
    if body.endswith("\n"):
        pieces.pop()
    return [piece[:-1] if piece.endswith("\r") else piece for piece in pieces]


def _write(element):
    name, attributes, children, text = element
    out = "<" + name + "".join(f' {key}="{_escape(value)}"' for key, value in attributes)
    if not children and text is None:
        return out + "/>"
    body = "".join(_write(child) + "\n" for child in children)
    if text is not None:
        body += _content(text)
    return out + ">" + "".join("\n\t" + line for line in _lines(body)) + "\n</" + name + ">"


def _chunk(levels, lvl, i, lines):
    lines.append(f"lvl : {lvl} ; i : {i}")
    node = levels[lvl][i]
    children = [_chunk(levels, lvl - 1, child, lines) for child in node.children]
    if lvl == 0:
        return ("chunk", [], children, node.data)
    return ("chunk", [("type", node.data)], children, None)


def reference_export(levels, roots):
    """The text and the lines of exporting the nodes at `roots` of `levels`."""
    lines = []
    chunks = [_chunk(levels, lvl, i, lines) for lvl, i in roots]
    return _write(("test", [], chunks, None)), lines


def export(tree, capfd):
    """Runs to_xml and returns its text and the lines it printed."""
    capfd.readouterr()
    text = tree.to_xml()
    out, err = capfd.readouterr()
    assert err == ""
    return text, out.splitlines()


def lines_of(pairs):
    return [f"lvl : {lvl} ; i : {i}" for lvl, i in pairs]


@pytest.mark.parametrize(
    ("leaves", "text"),
    [
        ([], "<test/>"),
        (
            ["a", "b", "c"],
            "<test>\n\t<chunk>\n\t\ta\n\t</chunk>\n\t<chunk>\n\t\tb\n\t</chunk>"
            "\n\t<chunk>\n\t\tc\n\t</chunk>\n</test>",
        ),
        ([""], "<test>\n\t<chunk>\n\t</chunk>\n</test>"),
        (["l'arbre"], "<test>\n\t<chunk>\n\t\tl&apos;arbre\n\t</chunk>\n</test>"),
        (
            ['a<b & "c">'],
            "<test>\n\t<chunk>\n\t\ta&lt;b &amp; &quot;c&quot;&gt;\n\t</chunk>\n</test>",
        ),
        (["a\nb\n"], "<test>\n\t<chunk>\n\t\ta\n\t\tb\n\t</chunk>\n</test>"),
        (["x\r\r\r\ny\r"], "<test>\n\t<chunk>\n\t\tx\r\n\t\ty\n\t</chunk>\n</test>"),
        (
            ["<![CDATA[a<b\n]]><![CDATA[c]]>"],
            "<test>\n\t<chunk>\n\t\t<![CDATA[a<b\n\t\t]]>&lt;![CDATA[c]]&gt;\n\t</chunk>\n</test>",
        ),
        (
            ["été", "\U0001f600\x00"],
            "<test>\n\t<chunk>\n\t\tété\n\t</chunk>"
            "\n\t<chunk>\n\t\t\U0001f600\x00\n\t</chunk>\n</test>",
        ),
    ],
    ids=[
        "empty",
        "leaves",
        "empty-leaf",
        "apostrophe",
        "escapes",
        "line-feeds",
        "carriage-returns",
        "cdata",
        "non-ascii",
    ],
)
def test_leaf_trees(leaves, text, capfd):
    got, lines = export(morvex.Tree(leaves), capfd)
    assert got == text
    assert lines == lines_of((0, i) for i in range(len(leaves)))


def test_unreached_nodes_are_neither_written_nor_printed(capfd):
    tree = morvex.engine(["Le", "chat"], {"Le": "DET", "chat": "N", "DET+N": "GN", "X+Y+Z": "W"})
    got, lines = export(tree, capfd)
    assert got == (
        '<test>\n\t<chunk type="DET+N">\n\t\t<chunk>\n\t\t\tLe\n\t\t</chunk>\n\t</chunk>\n</test>'
    )
    assert lines == lines_of([(1, 0), (0, 0)])


def test_childless_inner_node_takes_the_short_form(capfd):
    got, lines = export(morvex.engine(["le", "chat"], {}), capfd)
    assert got == '<test>\n\t<chunk type="0"/>\n</test>'
    assert lines == lines_of([(1, 0)])


ENGINE_CASES = {
    "labels-with-plus": (["x", "x", "x", "x"], {"x": "a+b", "a+b": "Q"}),
    "empty-label-patterns": (["a", "b", "c", "d", "e"], {"+": "P", "++": "Q"}),
    "sentence": (
        morvex.tokenize("Le petit chat de l'école dort, et la souris danse !"),
        {
            "Le": "DET",
            "la": "DET",
            "petit": "ADJ",
            "chat": "N",
            "souris": "N",
            "école": "N",
            "DET+N": "GN",
            "DET+ADJ+N": "GN",
            "GN+GN": "GN",
            "+": "X",
            "++": "Y",
        },
    ),
}


@pytest.fixture(params=sorted(ENGINE_CASES))
def engine_tree(request, capfd):
    tokens, rules = ENGINE_CASES[request.param]
    tree = morvex.engine(tokens, rules)
    capfd.readouterr()
    return tree


def test_engine_trees_match_the_literal_export(engine_tree, capfd):
    levels = engine_tree.data
    text, lines = reference_export(levels, [(n.level, n.index) for n in levels[-1]])
    assert export(engine_tree, capfd) == (text, lines)


def test_subtrees_export_as_the_node_alone(engine_tree, capfd):
    levels = engine_tree.data
    for lvl, level in enumerate(levels):
        for i in range(len(level)):
            sub = engine_tree.subtree(lvl, i)
            expected, _ = reference_export(levels, [(lvl, i)])
            got, lines = export(sub, capfd)
            assert got == expected
            sub_levels = sub.data
            assert (
                lines
                == reference_export(sub_levels, [(n.level, n.index) for n in sub_levels[-1]])[1]
            )


def test_subclass_instances_export_the_same(capfd):
    class Leaves(morvex.Tree):
        pass

    assert export(Leaves(["a"]), capfd) == export(morvex.Tree(["a"]), capfd)


def test_each_call_prints_its_lines_again(capfd):
    tree = morvex.Tree(["a", "b"])
    first = export(tree, capfd)
    assert export(tree, capfd) == first
    assert first[1] == lines_of([(0, 0), (0, 1)])


@pytest.mark.parametrize("leaf_count", [1, 20000], ids=["short output", "long output"])
def test_failed_line_write_is_fatal_and_the_next_call_works(
    leaf_count, capfd, fatal_exception_type
):
    tree = morvex.Tree(["a"] * leaf_count)
    with diagnostics_into("/dev/full"), pytest.raises(fatal_exception_type) as failure:
        tree.to_xml()
    assert str(failure.value) == "failed printing to stdout: No space left on device"
    text, lines = export(tree, capfd)
    assert lines == lines_of((0, i) for i in range(leaf_count))
    assert text.count("<chunk>") == leaf_count
