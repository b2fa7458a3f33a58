"""The concordance of a pattern: its lines, its TSV and its aligned form."""

import csv
import io

import pytest

from morvex_tools.analysis import (
    aligned_concordance,
    analyse,
    analyse_files,
    concordance,
    write_concordance_tsv,
)

RULES = {"le": "DET", "la": "DET", "chat": "N", "mer": "N", "rit": "V", "il": "PRO"}
RULES |= {"DET+N": "GN", "PRO+V": "GV", "X+Y+Z": ""}


@pytest.mark.parametrize(
    ("pattern", "width", "expected"),
    [
        (
            "GN",
            2,
            [
                ((), ("le", "chat"), ("rit", ",")),
                (("voit", "la"), ("la", "mer"), (".",)),
            ],
        ),
        ("PRO+V", 1, [((",",), ("il", "voit"), ("la",))]),
        (
            ["GV", "DET+N"],
            0,
            [((), ("le", "chat"), ()), ((), ("il", "voit"), ()), ((), ("la", "mer"), ())],
        ),
        ("GP", 3, []),
    ],
)
def test_lines_by_name_or_key(pattern, width, expected):
    rules = RULES | {"voit": "V"}
    # "la la mer": the first "la" has no noun after it.
    analysis = analyse("le chat rit , il voit la la mer .", rules, source="t")
    lines = list(concordance([analysis], pattern, width=width))
    assert [(line.left, line.group, line.right) for line in lines] == expected
    assert all(line.source == "t" for line in lines)
    for line in lines:
        assert analysis.tokens[line.first : line.last + 1] == line.group


def test_tsv_and_aligned_forms(tmp_path):
    first, second = tmp_path / "un.txt", tmp_path / "deux.txt"
    first.write_text("le chat rit.", encoding="utf-8")
    second.write_text("Au loin\til rit de la mer", encoding="utf-8")
    lines = list(concordance(analyse_files([first, second], RULES), ["GN", "GV"], width=2))
    out = io.StringIO()
    write_concordance_tsv(lines, out)
    rows = list(csv.reader(io.StringIO(out.getvalue()), delimiter="\t"))
    assert rows == [
        ["source", "first", "last", "key", "name", "left", "group", "right"],
        [str(first), "0", "1", "DET+N", "GN", "", "le chat", "rit ."],
        [str(second), "2", "3", "PRO+V", "GV", "Au loin", "il rit", "de la"],
        [str(second), "5", "6", "DET+N", "GN", "rit de", "la mer", ""],
    ]
    # The places padded to the longest, the left contexts flush right: "Au loin" is 7 wide.
    pad = " " * (len(str(second)) - len(str(first)))
    assert aligned_concordance(lines) == [
        f"{first}:0{pad}          [le chat] rit .",
        f"{second}:2  Au loin [il rit] de la",
        f"{second}:5   rit de [la mer]",
    ]


def test_tsv_fields_keep_to_their_columns():
    analysis = analyse(["a\tb", "le", "chat", "\\n"], RULES, source="x\ny")
    out = io.StringIO()
    write_concordance_tsv(concordance([analysis], "GN", width=1), out, header=False)
    assert out.getvalue() == "x\\ny\t1\t2\tDET+N\tGN\ta\\tb\tle chat\t\\\\n\n"


def test_alignment_counts_terminal_columns():
    # Combining accents take no column, wide characters two.
    analysis = analyse(["e\u0301te\u0301", "le", "chat", "猫", "la", "mer"], RULES)
    assert aligned_concordance(concordance([analysis], "GN", width=1)) == [
        "1  e\u0301te\u0301 [le chat] 猫",
        "4   猫 [la mer]",
    ]


def test_width_cannot_be_negative():
    with pytest.raises(ValueError) as raised:
        list(concordance([], "GN", width=-1))
    assert str(raised.value) == "width must be 0 or more, not -1"
