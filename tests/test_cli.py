"""The `morvex` command, run as the installed console script."""

import contextlib
import fcntl
import importlib.metadata
import os
import pty
import re
import stat
import struct
import termios
import xml.etree.ElementTree as ElementTree
from collections import Counter

import pytest
from cli_support import RULES, TEXT, expected_xml, run_cli

import morvex
import morvex_tools

# The diagnostic lines of the engine and the export on TEXT, after the label-rule
# lines (which come in the rule table's unspecified order).
TRACE_AFTER_LABEL_LINES = [
    "lower : 0 ; upper : 2 ; len : 3",
    "DET+N",
    "lower : 2 ; upper : 3 ; len : 3",
    "",
    "lower : 3 ; upper : 5 ; len : 3",
    "lower : 4 ; upper : 6 ; len : 3",
    '["DET+N"]',
    "lvl : 1 ; i : 0",
    "lvl : 0 ; i : 0",
    "",
]


@pytest.mark.parametrize(
    ("files", "stdin"),
    [
        (["texte.txt"], b""),
        (["-"], TEXT.encode()),
        ([], TEXT.encode()),
        (["bom.txt"], b""),
    ],
    ids=["file", "dash", "no-file", "byte-order-mark"],
)
def test_one_text_gives_its_xml_without_diagnostic_lines(workdir, files, stdin):
    (workdir / "bom.txt").write_bytes(b"\xef\xbb\xbf" + TEXT.encode())
    result = run_cli("--rules", "rules.json", *files, stdin=stdin, cwd=workdir)
    assert result.stderr == b""
    assert result.returncode == 0
    assert result.stdout.decode() == expected_xml(TEXT, RULES) + "\n"


def test_several_texts_give_one_document_per_text(workdir):
    second = "Le chat dort sur le tapis. Il rêve."
    (workdir / "a&b.txt").write_text(second, encoding="utf-8")
    result = run_cli("--rules", "rules.json", "texte.txt", "a&b.txt", cwd=workdir)
    assert result.returncode == 0, result.stderr
    output = result.stdout.decode()

    def wrapped(source, text):
        lines = expected_xml(text, RULES).split("\n")
        body = "\n".join("\t\t" + line for line in lines)
        return f'\t<text source="{source}">\n{body}\n\t</text>\n'

    assert output == (
        "<corpus>\n" + wrapped("texte.txt", TEXT) + wrapped("a&amp;b.txt", second) + "</corpus>\n"
    )
    root = ElementTree.fromstring(output)
    assert [text.get("source") for text in root] == ["texte.txt", "a&b.txt"]
    assert [text[0].tag for text in root] == ["test", "test"]


def test_trace_keeps_the_diagnostic_lines(workdir):
    result = run_cli("--rules", "rules.json", "--trace", "trace.txt", "texte.txt", cwd=workdir)
    assert result.returncode == 0, result.stderr
    assert result.stdout.decode() == expected_xml(TEXT, RULES) + "\n"
    lines = (workdir / "trace.txt").read_text(encoding="utf-8").split("\n")
    # The label-rule lines come first, in the rule table's unspecified order.
    assert sorted(lines[:2]) == ["chat : N", "le : DET"]
    assert lines[2:] == TRACE_AFTER_LABEL_LINES


def test_html_page_is_the_trace_page_of_the_texts_and_changes_nothing_else(workdir):
    second = "chat le chat"
    (workdir / "a&b.txt").write_text(second, encoding="utf-8")
    args = ["--rules", "rules.json", "-q", "--trace", "trace.txt", "texte.txt", "a&b.txt"]
    plain = run_cli(*args, cwd=workdir)
    plain_trace = (workdir / "trace.txt").read_text(encoding="utf-8")
    result = run_cli(*args, "--html", "page.html", cwd=workdir)
    assert (result.returncode, result.stderr) == (0, b"")
    expected = morvex_tools.TraceView(RULES)
    expected.add_text(morvex.tokenize(TEXT), source="texte.txt")
    expected.add_text(morvex.tokenize(second), source="a&b.txt")
    assert (workdir / "page.html").read_text(encoding="utf-8") == expected.to_html()
    # The XML and the trace are those of a run without the page.
    assert result.stdout == plain.stdout
    trace = (workdir / "trace.txt").read_text(encoding="utf-8")
    assert Counter(trace.split("\n")) == Counter(plain_trace.split("\n"))
    assert [line for line in trace.split("\n") if " : " not in line or "lower" in line] == [
        line for line in plain_trace.split("\n") if " : " not in line or "lower" in line
    ]


def test_output_file_is_written_and_keeps_the_mode_of_the_file_it_replaces(workdir):
    target = workdir / "out.xml"
    target.write_text("old", encoding="utf-8")
    target.chmod(0o640)
    result = run_cli("--rules", "rules.json", "-o", "out.xml", "texte.txt", cwd=workdir)
    assert (result.returncode, result.stdout, result.stderr) == (0, b"", b"")
    assert target.read_text(encoding="utf-8") == expected_xml(TEXT, RULES) + "\n"
    assert stat.S_IMODE(target.stat().st_mode) == 0o640


def test_output_through_a_symbolic_link_replaces_the_file_it_points_to(workdir):
    (workdir / "real.xml").write_text("old", encoding="utf-8")
    (workdir / "link.xml").symlink_to("real.xml")
    result = run_cli("--rules", "rules.json", "-o", "link.xml", "texte.txt", cwd=workdir)
    assert result.returncode == 0, result.stderr
    assert (workdir / "link.xml").is_symlink()
    assert (workdir / "real.xml").read_text(encoding="utf-8") == expected_xml(TEXT, RULES) + "\n"


ERROR_CASES = [
    # (name, rules file bytes or None, arguments after --rules rules.json, stdin, message)
    (
        "missing-text",
        None,
        ["texte.txt", "absent.txt"],
        b"",
        "cannot read absent.txt: No such file or directory",
    ),
    (
        "text-not-utf8",
        None,
        ["bad.txt"],
        b"",
        "bad.txt: not valid UTF-8 at byte offset 8 (invalid start byte)",
    ),
    (
        "stdin-not-utf8",
        None,
        ["-"],
        b"ab\xc3(",
        "standard input: not valid UTF-8 at byte offset 2 (invalid continuation byte)",
    ),
    (
        "rules-not-json",
        b'{"le" "DET"}',
        ["texte.txt"],
        b"",
        "rules file rules.json is not valid JSON: Expecting ':' delimiter (line 1, column 7)",
    ),
    (
        "rules-not-object",
        b'["le", "DET"]',
        ["texte.txt"],
        b"",
        "rules file rules.json must hold a JSON object mapping strings to strings, not array",
    ),
    (
        "rule-value-not-string",
        b'{"le": "DET", "chat": 1}',
        ["texte.txt"],
        b"",
        'rules file rules.json: the value of rule "chat" must be a string, not number',
    ),
    (
        "rule-with-lone-surrogate",
        b'{"\\ud800": "DET"}',
        ["texte.txt"],
        b"",
        'rules file rules.json: rule "\\ud800" holds an unpaired surrogate escape',
    ),
    (
        "rules-not-utf8",
        b'{"l\xe9": "DET"}',
        ["texte.txt"],
        b"",
        "rules file rules.json: not valid UTF-8 at byte offset 3 (invalid continuation byte)",
    ),
    (
        "output-folder-missing",
        None,
        ["-o", "absent/out.xml", "texte.txt"],
        b"",
        "cannot write absent/out.xml: No such file or directory",
    ),
    (
        "text-is-a-folder",
        None,
        ["texte.txt", "."],
        b"",
        "cannot read .: Is a directory",
    ),
    (
        "rules-nested-too-deeply",
        b"[" * 100_000 + b"]" * 100_000,
        ["texte.txt"],
        b"",
        "rules file rules.json cannot be used: its JSON is nested too deeply",
    ),
    (
        "pattern-rule-not-in-xml",
        b'{"le": "DET", "DET+\\u0007": "GN"}',
        ["texte.txt"],
        b"",
        'rules file rules.json: pattern rule "DET+\\u0007" holds U+0007, '
        "which cannot be written in XML",
    ),
    (
        "unknown-option",
        None,
        ["--frobnicate", "texte.txt"],
        b"",
        "unrecognized arguments: --frobnicate",
    ),
    (
        "rules-option-missing",
        None,
        None,
        b"",
        "the following arguments are required: --rules",
    ),
]


@pytest.mark.parametrize(
    ("rules_bytes", "args", "stdin", "message"),
    [case[1:] for case in ERROR_CASES],
    ids=[case[0] for case in ERROR_CASES],
)
def test_unusable_input_exits_2_with_one_line(workdir, rules_bytes, args, stdin, message):
    (workdir / "bad.txt").write_bytes(b"Le chat \xff dort")
    if rules_bytes is not None:
        (workdir / "rules.json").write_bytes(rules_bytes)
    command_line = ["texte.txt"] if args is None else ["--rules", "rules.json", *args]
    result = run_cli(*command_line, stdin=stdin, cwd=workdir)
    assert result.returncode == 2
    assert result.stdout == b""
    assert result.stderr.decode() == f"morvex: error: {message}\n"


def test_missing_rules_file_exits_2(workdir):
    result = run_cli("--rules", "absent.json", "texte.txt", cwd=workdir)
    assert result.returncode == 2
    assert result.stderr.decode() == (
        "morvex: error: cannot read rules file absent.json: No such file or directory\n"
    )


def shown_on_a_terminal(*args, cwd):
    """What a run shows on standard error when that is a terminal (of 100 columns)."""
    leader, follower = pty.openpty()
    fcntl.ioctl(follower, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 100, 0, 0))
    try:
        result = run_cli(*args, cwd=cwd, stderr=follower)
        os.close(follower)
        follower = -1
        shown = b""
        with contextlib.suppress(OSError):  # EIO once the terminal's writers are gone
            while chunk := os.read(leader, 4096):
                shown += chunk
    finally:
        os.close(leader)
        if follower != -1:
            os.close(follower)
    assert result.returncode == 0
    return shown.decode()


@pytest.mark.parametrize("jobs", ["1", "2"])
def test_a_terminal_shows_a_progress_bar_then_the_summary_for_several_texts(workdir, jobs):
    (workdir / "autre.txt").write_text("le chat", encoding="utf-8")
    args = ["--rules", "rules.json", "-j", jobs, "texte.txt", "autre.txt"]
    shown = shown_on_a_terminal(*args, cwd=workdir)
    bar, summary = shown.rsplit("\r\n", 2)[-3:-1]
    # The bar counts bytes (19 of them) and files, and ends full.
    assert re.search(r"^\rmorvex: +0%\|.*\| 0\.00B/19\.0B \[.*, 0/2 files\]", bar)
    assert re.search(r"\rmorvex: 100%\|.*\| 19\.0B/19\.0B \[.*B/s, 2/2 files\]$", bar)
    assert re.fullmatch(
        r"morvex: 2 files, 0\.0 MB, 5 tokens in \d+\.\d\d s \(\d+\.\d MB/s\), 0 failures", summary
    )


@pytest.mark.parametrize(
    "args", [["texte.txt"], ["-q", "texte.txt", "texte.txt"]], ids=["one-text", "quiet"]
)
def test_a_terminal_shows_nothing_for_one_text_or_a_quiet_run(workdir, args):
    assert shown_on_a_terminal("--rules", "rules.json", *args, cwd=workdir) == ""


def test_version_is_the_installed_distributions():
    version = importlib.metadata.version("morvex")
    assert morvex_tools.__version__ == version
    result = run_cli("--version")
    assert (result.returncode, result.stdout, result.stderr) == (
        0,
        f"morvex {version}\n".encode(),
        b"",
    )


@pytest.mark.parametrize("option", ["-o", "--trace"])
def test_dash_as_a_target_is_standard_output(workdir, option):
    result = run_cli("--rules", "rules.json", option, "-", "texte.txt", cwd=workdir)
    assert (result.returncode, result.stderr) == (0, b"")
    assert not (workdir / "-").exists()
    xml = expected_xml(TEXT) + "\n"
    output = result.stdout.decode()
    assert output.endswith(xml)
    assert output.endswith(xml)
    # With both on standard output, the trace comes first, whole.
    trace = output[: -len(xml)].split("\n")
    assert trace == ([""] if option == "-o" else [*trace[:2], *TRACE_AFTER_LABEL_LINES])


def test_html_page_to_standard_output_comes_after_the_xml(workdir):
    result = run_cli("--rules", "rules.json", "--html", "-", "texte.txt", cwd=workdir)
    assert (result.returncode, result.stderr) == (0, b"")
    page = morvex_tools.trace_html(morvex.tokenize(TEXT), RULES, source="texte.txt")
    assert result.stdout.decode() == expected_xml(TEXT) + "\n" + page
