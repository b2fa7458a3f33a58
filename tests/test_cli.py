"""The `morvex` command, run as the installed console script."""

import contextlib
import json
import os
import pty
import stat
import subprocess
import sys
import xml.etree.ElementTree as ElementTree
from pathlib import Path

import pytest

import morvex
from morvex_cli import diagnostics_into

SCRIPT = Path(sys.executable).parent / "morvex"

# The worked example of the engine: one match, so a two-level tree.
RULES = {"le": "DET", "chat": "N", "DET+N": "GN", "X+Y+Z": "W"}
TEXT = "le chat dort"


def run_cli(*args, stdin=b"", cwd=None, stderr=subprocess.PIPE):
    if not SCRIPT.exists():
        pytest.fail(f"the console script is not installed beside the interpreter: {SCRIPT}")
    return subprocess.run(
        [str(SCRIPT), *map(str, args)],
        input=stdin,
        stdout=subprocess.PIPE,
        stderr=stderr,
        cwd=cwd,
        timeout=60,
    )


def expected_xml(text, rules):
    with diagnostics_into(os.devnull):
        return morvex.engine(morvex.tokenize(text), rules).to_xml()


@pytest.fixture
def workdir(tmp_path):
    (tmp_path / "rules.json").write_text(json.dumps(RULES), encoding="utf-8")
    (tmp_path / "texte.txt").write_text(TEXT, encoding="utf-8")
    return tmp_path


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
    assert lines[2:] == [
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


@pytest.mark.parametrize("option", ["--output", "--trace"])
def test_a_failed_run_leaves_the_files_it_would_write_untouched(workdir, option):
    (workdir / "bad.txt").write_bytes(b"caf\xe9")
    (workdir / "out.xml").write_text("old", encoding="utf-8")
    before = sorted(path.name for path in workdir.iterdir())
    result = run_cli(
        "--rules", "rules.json", option, "out.xml", "texte.txt", "bad.txt", cwd=workdir
    )
    assert result.returncode == 2
    assert result.stdout == b""
    assert (workdir / "out.xml").read_text(encoding="utf-8") == "old"
    # No temporary file is left beside the target.
    assert sorted(path.name for path in workdir.iterdir()) == before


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
]


@pytest.mark.parametrize(
    ("rules_bytes", "args", "stdin", "message"),
    [case[1:] for case in ERROR_CASES],
    ids=[case[0] for case in ERROR_CASES],
)
def test_unusable_input_exits_2_with_a_message(workdir, rules_bytes, args, stdin, message):
    (workdir / "bad.txt").write_bytes(b"Le chat \xff dort")
    if rules_bytes is not None:
        (workdir / "rules.json").write_bytes(rules_bytes)
    result = run_cli("--rules", "rules.json", *args, stdin=stdin, cwd=workdir)
    assert result.returncode == 2
    assert result.stdout == b""
    assert result.stderr.decode() == f"morvex: error: {message}\n"


def test_missing_rules_file_exits_2(workdir):
    result = run_cli("--rules", "absent.json", "texte.txt", cwd=workdir)
    assert result.returncode == 2
    assert result.stderr.decode() == (
        "morvex: error: cannot read rules file absent.json: No such file or directory\n"
    )


def test_rules_option_is_required(workdir):
    result = run_cli("texte.txt", cwd=workdir)
    assert result.returncode == 2
    last_line = result.stderr.decode().splitlines()[-1]
    assert last_line == "morvex: error: the following arguments are required: --rules"


@pytest.mark.skipif(not os.path.exists("/dev/full"), reason="needs the /dev/full device")
def test_a_failing_trace_device_is_an_internal_failure(workdir):
    result = run_cli("--rules", "rules.json", "--trace", "/dev/full", "texte.txt", cwd=workdir)
    assert result.returncode == 1
    assert result.stdout == b""
    last_line = result.stderr.decode().splitlines()[-1]
    assert last_line == (
        "morvex: error: internal failure: failed printing to stdout: No space left on device"
    )


@pytest.mark.parametrize("count", [1, 2])
def test_progress_is_shown_on_a_terminal_for_several_texts(workdir, count):
    (workdir / "autre.txt").write_text("le chat", encoding="utf-8")
    files = ["texte.txt", "autre.txt"][:count]
    leader, follower = pty.openpty()
    try:
        result = run_cli("--rules", "rules.json", *files, cwd=workdir, stderr=follower)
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
    expected = (
        b"\rmorvex: [1/2] texte.txt\x1b[K\rmorvex: [2/2] autre.txt\x1b[K\r\n" if count == 2 else b""
    )
    assert shown == expected
