"""The texts the `morvex` command reads: opened once, checked before any is analysed,
and named in its output and messages in a way that XML carries and that reads back."""

import contextlib
import os
import pty
import re
import subprocess
import threading
import xml.etree.ElementTree as ElementTree

import pytest
from cli_support import SCRIPT, TEXT, expected_xml, run_cli


def read_back(shown):
    """The file name that the command showed as `shown`."""

    def unescape(match):
        if match["byte"]:
            return chr(0xDC00 + int(match["byte"], 16))
        if match["code"]:
            return chr(int(match["code"], 16))
        return "\\"

    pattern = r"\\x(?P<byte>[0-9A-F]{2})|\\u\{(?P<code>[0-9a-f]+)\}|\\\\"
    return re.sub(pattern, unescape, shown)


def test_names_that_are_not_utf8_or_not_xml_are_shown_so_that_they_read_back(workdir):
    names = ["texte.txt", "bad\udcffname.txt", "tab\tnew\nline\x1b.txt", "back\\slash&<'\".txt"]
    for name in names[1:]:
        (workdir / name).write_text(TEXT, encoding="utf-8")
    result = run_cli("--rules", "rules.json", "--quiet", *names, cwd=workdir)
    assert (result.returncode, result.stderr) == (0, b"")
    sources = [text.get("source") for text in ElementTree.fromstring(result.stdout)]
    assert sources == [
        "texte.txt",
        "bad\\xFFname.txt",
        "tab\\u{9}new\\u{a}line\\u{1b}.txt",
        "back\\\\slash&<'\".txt",
    ]
    assert [read_back(source) for source in sources] == names


def test_a_message_shows_the_name_on_one_line(workdir):
    result = run_cli("--rules", "rules.json", "texte.txt", "gone\udcff\n.txt", cwd=workdir)
    assert result.returncode == 2
    assert result.stderr == (
        b"morvex: error: cannot read gone\\xFF\\u{a}.txt: No such file or directory\n"
    )


@pytest.mark.parametrize(
    ("text", "message"),
    [
        (b"le\x00chat", "character U+0000 at byte offset 2"),
        (b"le chat\x08", "character U+0008 at byte offset 7"),
        (b"\xef\xbb\xbfle \x0e", "character U+000E at byte offset 6"),
        ("é\x1f".encode(), "character U+001F at byte offset 2"),
        ("le \ufffe".encode(), "character U+FFFE at byte offset 3"),
        ("le chat \uffff".encode(), "character U+FFFF at byte offset 8"),
    ],
    ids=["nul", "backspace", "after-a-byte-order-mark", "unit-separator", "fffe", "ffff"],
)
def test_a_character_that_xml_cannot_carry_is_refused_with_its_offset(workdir, text, message):
    (workdir / "bad.txt").write_bytes(text)
    result = run_cli("--rules", "rules.json", "-o", "out.xml", "bad.txt", cwd=workdir)
    assert result.returncode == 2
    assert result.stderr.decode() == f"morvex: error: bad.txt: {message} cannot be written in XML\n"
    assert not (workdir / "out.xml").exists()


def test_vertical_tab_and_form_feed_are_white_space_and_give_xml(workdir):
    text = "le\x0bchat\x0cdort\t\r\n"
    (workdir / "spaces.txt").write_text(text, encoding="utf-8")
    result = run_cli("--rules", "rules.json", "spaces.txt", cwd=workdir)
    assert (result.returncode, result.stderr) == (0, b"")
    assert result.stdout.decode() == expected_xml(text) + "\n"
    ElementTree.fromstring(result.stdout)


def test_a_named_pipe_is_opened_once(workdir):
    fifo = workdir / "in.fifo"
    os.mkfifo(fifo)
    writer = threading.Thread(target=lambda: fifo.write_text(TEXT, encoding="utf-8"))
    writer.start()
    result = run_cli("--rules", "rules.json", "in.fifo", cwd=workdir)
    writer.join(timeout=60)
    assert (result.returncode, result.stderr) == (0, b"")
    assert result.stdout.decode() == expected_xml(TEXT) + "\n"


def test_standard_input_named_as_dev_stdin_too_is_refused(workdir):
    result = run_cli("--rules", "rules.json", "-", "/dev/stdin", stdin=TEXT.encode(), cwd=workdir)
    assert result.returncode == 2
    assert result.stderr.decode() == (
        "morvex: error: the input /dev/stdin is the same file as standard input, "
        "which can be read only once\n"
    )


def test_a_terminal_on_standard_input_gets_a_hint(workdir):
    leader, follower = pty.openpty()
    try:
        process = subprocess.Popen(
            [SCRIPT, "--rules", "rules.json"],
            cwd=workdir,
            stdin=follower,
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
        )
        os.close(follower)
        follower = -1
        hint = process.stderr.readline()
        # A line, then end of input as Ctrl-D gives it at the start of a line.
        os.write(leader, TEXT.encode() + b"\n\x04")
        stdout, stderr = process.communicate(timeout=60)
    finally:
        os.close(leader)
        if follower != -1:
            os.close(follower)
    assert hint == b"morvex: reading standard input from the terminal; end it with Ctrl-D\n"
    assert (process.returncode, stderr) == (0, b"")
    assert stdout.decode() == expected_xml(TEXT + "\n") + "\n"


@pytest.fixture
def corpus(workdir):
    """Two good texts around three bad ones."""
    (workdir / "autre.txt").write_text("le chat", encoding="utf-8")
    (workdir / "latin1.txt").write_bytes("le café noir".encode("latin-1"))
    (workdir / "folder").mkdir()
    (workdir / "folder" / "bad.txt").write_bytes(b"\xffle chat")
    return ["texte.txt", "latin1.txt", "absent.txt", "folder", "autre.txt"]


CORPUS_FAULTS = (
    "morvex: error: latin1.txt: not valid UTF-8 at byte offset 6 (invalid continuation byte)\n"
    "morvex: error: cannot read absent.txt: No such file or directory\n"
    "morvex: error: folder/bad.txt: not valid UTF-8 at byte offset 0 (invalid start byte)\n"
)


def test_a_bad_input_stops_the_run_where_it_is_reached_and_nothing_is_written(workdir, corpus):
    """Each input is read once and checked as its turn comes: the first bad one stops the run,
    the output left as it was."""
    # Standard error is a terminal, where a progress line would show a text in work.
    leader, follower = pty.openpty()
    try:
        result = run_cli(
            "--rules", "rules.json", "-o", "out.xml", *corpus, cwd=workdir, stderr=follower
        )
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
    assert result.returncode == 2
    assert shown.decode().endswith("\r\n" + CORPUS_FAULTS.splitlines()[0] + "\r\n")
    assert not (workdir / "out.xml").exists()


def test_keep_going_analyses_the_good_inputs_and_lists_the_others_at_the_end(workdir, corpus):
    result = run_cli("--rules", "rules.json", "--keep-going", *corpus, cwd=workdir)
    assert result.returncode == 2
    faults, summary = result.stderr.decode().rsplit("\n", 2)[:2]
    assert faults + "\n" == CORPUS_FAULTS
    assert re.fullmatch(
        r"morvex: 2 files, 0\.0 MB, 5 tokens in \d+\.\d\d s \(\d+\.\d MB/s\), 3 failures", summary
    )
    root = ElementTree.fromstring(result.stdout)
    assert [text.get("source") for text in root] == ["texte.txt", "autre.txt"]


def test_keep_going_with_no_good_input_writes_nothing(workdir):
    (workdir / "out.xml").write_text("old", encoding="utf-8")
    result = run_cli(
        "--rules", "rules.json", "--keep-going", "-o", "out.xml", "absent.txt", cwd=workdir
    )
    assert result.returncode == 2
    assert result.stderr == b"morvex: error: cannot read absent.txt: No such file or directory\n"
    assert (workdir / "out.xml").read_text(encoding="utf-8") == "old"
