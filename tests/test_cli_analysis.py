"""The analysis from the command: the chunks as one more target of a run, `morvex check` and
`morvex concordance`, run as a user runs them."""

import json
import os
import pty
import subprocess

import pytest
from cli_support import SCRIPT, run_cli, snapshot
from support.shared_data import REPO_ROOT, corpus_files, require

from morvex_tools import analyse, concordance
from morvex_tools.analysis.keyword_in_context import tsv_lines

GRAMMAR = REPO_ROOT / "examples" / "grammar.json"
EXAMPLE = REPO_ROOT / "examples" / "texte.txt"
RULES = json.loads(GRAMMAR.read_text(encoding="utf-8"))
# Enough of a novella for every kind of group, few enough tokens to read its lines quickly.
SLICE = 6000


@pytest.fixture
def texts(tmp_path):
    """The example text and the openings of two novellas of the corpus, two of them in
    sub-folders under one name, as a corpus run names its inputs."""
    novellas = corpus_files(2)
    require(*novellas)
    folder = tmp_path / "in"
    (folder / "a").mkdir(parents=True)
    (folder / "b").mkdir()
    paths = [folder / "texte.txt", folder / "a" / "novella.txt", folder / "b" / "novella.txt"]
    paths[0].write_bytes(EXAMPLE.read_bytes())
    for path, novella in zip(paths[1:], novellas, strict=True):
        path.write_text(novella.read_text(encoding="utf-8")[:SLICE], encoding="utf-8")
    return [str(path.relative_to(tmp_path)) for path in paths]


def expected_chunks(tmp_path, names, chunk_format):
    """What the library gives for each input, named as the command names it."""
    texts = [(tmp_path / name).read_text(encoding="utf-8") for name in names]
    analyses = [analyse(text, RULES, source=name) for text, name in zip(texts, names, strict=True)]
    return [a.to_conll() if chunk_format == "conll" else a.to_jsonl() for a in analyses]


RUNNERS = {"in-process": [], "workers": ["-j", "2"]}


@pytest.mark.parametrize("chunk_format", ["conll", "jsonl"])
@pytest.mark.parametrize("runner", RUNNERS, ids=str)
def test_the_chunks_of_a_run_are_the_librarys(tmp_path, texts, runner, chunk_format):
    common = ["--rules", GRAMMAR, "-q", "--chunks-format", chunk_format, *RUNNERS[runner]]
    one = run_cli(*common, "--chunks", "all.chunks", "-o", "all.xml", *texts, cwd=tmp_path)
    assert (one.returncode, one.stderr) == (0, b"")
    folders = ["--chunks-dir", "chunks", "--output-dir", "out"]
    each = run_cli(*common, *folders, *texts, cwd=tmp_path)
    assert (each.returncode, each.stderr) == (0, b"")
    plain = run_cli("--rules", GRAMMAR, "-o", "plain.xml", *texts, cwd=tmp_path)
    assert plain.returncode == 0

    expected = expected_chunks(tmp_path, texts, chunk_format)
    assert (tmp_path / "all.chunks").read_text(encoding="utf-8") == "".join(expected)
    names = ["texte", "novella", "novella.2"]
    assert sorted(os.listdir(tmp_path / "chunks")) == sorted(
        f"{name}.{chunk_format}" for name in names
    )
    for name, content in zip(names, expected, strict=True):
        assert (tmp_path / "chunks" / f"{name}.{chunk_format}").read_text("utf-8") == content
    # The chunks change nothing else.
    assert (tmp_path / "all.xml").read_bytes() == (tmp_path / "plain.xml").read_bytes()


def test_the_chunks_leave_the_trace_and_the_page_whole(tmp_path):
    with_chunks = ["--chunks", "c.conll", "--html", "p.html", "--trace", "t.trace"]
    result = run_cli("--rules", GRAMMAR, *with_chunks, "-o", "x.xml", EXAMPLE, cwd=tmp_path)
    assert (result.returncode, result.stderr) == (0, b"")
    plain = run_cli(
        "--rules", GRAMMAR, "--trace", "plain.trace", "-o", "y.xml", EXAMPLE, cwd=tmp_path
    )
    assert plain.returncode == 0
    # The label rules' lines come in an order that changes from run to run.
    lines = [
        sorted((tmp_path / name).read_bytes().splitlines()) for name in ("t.trace", "plain.trace")
    ]
    assert lines[0] == lines[1]
    example = analyse(EXAMPLE.read_text(encoding="utf-8"), RULES)
    assert (tmp_path / "c.conll").read_text("utf-8") == example.to_conll()
    assert b"DET+ADJ+N" in (tmp_path / "p.html").read_bytes()


def test_the_chunks_and_the_document_share_standard_output_in_that_order(tmp_path):
    result = run_cli("--rules", GRAMMAR, "--chunks", "-", EXAMPLE, cwd=tmp_path)
    assert result.returncode == 0
    conll = analyse(EXAMPLE.read_text(encoding="utf-8"), RULES).to_conll().encode()
    assert result.stdout.startswith(conll)
    assert result.stdout[len(conll) :].startswith(b"<test>")


@pytest.mark.parametrize(
    ("args", "message"),
    [
        (["--chunks", "texte.txt"], b"the chunks file texte.txt is the same file as the input"),
        (["--chunks", "out.xml", "-o", "out.xml"], b"is the same file as the output out.xml"),
        (["--chunks", "c", "--chunks-dir", "d"], b"not allowed with argument --chunks"),
        (["--chunks-format", "csv", "--chunks", "c"], b"invalid choice: 'csv'"),
        (
            ["--chunks", "c", "--output-dir", "out", "--resume"],
            b"resuming keeps the chunks of each input: give a chunks folder (--chunks-dir)",
        ),
        (["--chunks-dir", "links"], b"cannot write links/texte.conll: it is a symbolic link"),
    ],
    ids=["input", "output", "file-and-folder", "format", "resume-into-one-file", "link"],
)
def test_a_chunks_target_that_would_lose_data_is_refused(tmp_path, args, message):
    (tmp_path / "texte.txt").write_bytes(EXAMPLE.read_bytes())
    (tmp_path / "links").mkdir()
    (tmp_path / "links" / "texte.conll").symlink_to("../texte.txt")
    before = snapshot(tmp_path), snapshot(tmp_path / "links")
    result = run_cli("--rules", GRAMMAR, *args, "texte.txt", cwd=tmp_path)
    assert result.returncode == 2
    assert message in result.stderr and result.stderr.count(b"\n") == 1
    assert (snapshot(tmp_path), snapshot(tmp_path / "links")) == before


@pytest.mark.parametrize("runner", RUNNERS, ids=str)
def test_a_failed_run_leaves_the_chunks_file_as_it_was(tmp_path, runner):
    (tmp_path / "good.txt").write_bytes(EXAMPLE.read_bytes())
    (tmp_path / "bad.txt").write_bytes(b"le chat \xff")
    (tmp_path / "all.conll").write_bytes(b"kept\n")
    before = snapshot(tmp_path)
    args = ["--chunks", "all.conll", "-o", "all.xml", *RUNNERS[runner]]
    result = run_cli("--rules", GRAMMAR, "-q", *args, "good.txt", "bad.txt", cwd=tmp_path)
    assert result.returncode == 2
    assert result.stderr.startswith(b"morvex: error: bad.txt")
    assert snapshot(tmp_path) == before


def test_resume_redoes_an_input_whose_chunks_are_missing(tmp_path, texts):
    args = ["--rules", GRAMMAR, "-q", "--output-dir", "out", "--chunks-dir", "chunks"]
    assert run_cli(*args, *texts, cwd=tmp_path).returncode == 0
    (tmp_path / "chunks" / "novella.conll").unlink()
    kept = (tmp_path / "out" / "texte.xml").stat().st_mtime_ns
    resumed = run_cli(*args, "--resume", *texts, cwd=tmp_path)
    assert resumed.returncode == 0
    assert sorted(os.listdir(tmp_path / "chunks")) == [
        "novella.2.conll",
        "novella.conll",
        "texte.conll",
    ]
    assert (tmp_path / "chunks" / "novella.conll").read_text("utf-8") == (
        expected_chunks(tmp_path, texts[1:2], "conll")[0]
    )
    assert (tmp_path / "out" / "texte.xml").stat().st_mtime_ns == kept


GRAMMARS = {
    # The example grammar: a dead pattern and an unused label.
    "example": GRAMMAR.read_bytes(),
    # The longest key is spelt by two labels, one of which holds "+": it can match.
    "clean": b'{"le": "D", "chat": "N", "x": "D+N", "D+N": "GN", "D+N+D": "GNX"}',
    "duplicate": b'{"le": "DET", "le": "D", "chat": "N", "D+N": "GN", "D+N+D": "L"}',
}
WARNINGS = {
    "example": [
        "pattern 'P+DET+ADJ+N' never matches: it needs 4 labels and the widest window holds 3",
        "label 'PONCT' (given to ',', '.') is in no pattern",
    ],
    "clean": [],
    "duplicate": [
        "key 'le' is given twice: 'D' replaces 'DET'",
        "pattern 'D+N+D' never matches: it needs 3 labels and the widest window holds 2",
    ],
}


@pytest.mark.parametrize("strict", [False, True], ids=["plain", "strict"])
@pytest.mark.parametrize("grammar", GRAMMARS)
def test_check_reports_warnings_on_standard_error(tmp_path, grammar, strict):
    (tmp_path / "rules.json").write_bytes(GRAMMARS[grammar])
    flags = ["--strict"] if strict else []
    result = run_cli("check", "--rules", "rules.json", *flags, cwd=tmp_path)
    warnings = WARNINGS[grammar]
    assert result.returncode == (1 if strict and warnings else 0)
    assert result.stderr.decode().splitlines() == [f"morvex: warning: {w}" for w in warnings]
    assert result.stdout.startswith(b"widest window: ")
    as_json = run_cli("check", "--rules", "rules.json", "--json", *flags, cwd=tmp_path)
    assert as_json.returncode == result.returncode
    report = json.loads(as_json.stdout)
    assert [warning["message"] for warning in report["warnings"]] == warnings


def test_check_with_texts_counts_matches_and_words_without_a_label(tmp_path, texts):
    result = run_cli("check", "--rules", GRAMMAR, "--json", *texts, cwd=tmp_path)
    assert result.returncode == 0, result.stderr
    report = json.loads(result.stdout)
    analyses = [analyse((tmp_path / name).read_text("utf-8"), RULES) for name in texts]
    assert report["texts"]["tokens"] == sum(len(a.tokens) for a in analyses)
    counts = {p["key"]: p["matches"] for p in report["patterns"]}
    for key in counts:
        assert counts[key] == sum(
            1 for a in analyses for group in a.step_groups(1) if group.key == key
        )
    assert report["texts"]["unlabelled_words"], "the novellas have words the grammar lacks"


@pytest.mark.parametrize(
    ("args", "status", "message"),
    [
        (["check", "--rules", "missing.json"], 2, "cannot read missing.json"),
        (["check", "--rules", GRAMMAR, "missing.txt"], 2, "cannot read missing.txt"),
        (["check", "--rules", "latin1.txt"], 2, "latin1.txt: not UTF-8 at byte 8"),
        (["concordance", "--rules", GRAMMAR, "--pattern", "GN", "latin1.txt"], 2, "latin1.txt"),
        (["concordance", "--rules", GRAMMAR, "texte.txt"], 2, "--pattern"),
        (["concordance", "--rules", GRAMMAR, "--pattern", "GN", "--width", "-1", "x"], 2, "-1"),
        (["check", "--rules", GRAMMAR, "--top", "-3"], 2, "not a number of words"),
    ],
    ids=["rules", "text", "rules-not-utf8", "text-not-utf8", "no-pattern", "width", "top"],
)
def test_a_fault_of_check_or_concordance_is_one_line(tmp_path, args, status, message):
    (tmp_path / "latin1.txt").write_bytes("le chat été".encode("latin-1"))
    (tmp_path / "texte.txt").write_bytes(EXAMPLE.read_bytes())
    result = run_cli(*args, cwd=tmp_path)
    assert result.returncode == status
    assert result.stderr.startswith(b"morvex: error: ") and result.stderr.count(b"\n") == 1
    assert message.encode() in result.stderr


def test_the_run_prints_nothing_of_the_check(tmp_path):
    result = run_cli("--rules", GRAMMAR, "-o", "out.xml", EXAMPLE, cwd=tmp_path)
    assert (result.returncode, result.stdout, result.stderr) == (0, b"", b"")


@pytest.mark.parametrize(
    ("pattern", "jobs"), [("GN", "1"), ("DET+N", "1"), ("GV", "2"), ("GP", "0")]
)
def test_concordance_is_the_librarys_in_tsv(tmp_path, texts, pattern, jobs):
    args = ["--rules", GRAMMAR, "--pattern", pattern, "--width", "3", "-j", jobs]
    result = run_cli("concordance", *args, *texts, cwd=tmp_path)
    assert (result.returncode, result.stderr) == (0, b"")
    analyses = [analyse((tmp_path / n).read_text("utf-8"), RULES, source=n) for n in texts]
    expected = "".join(tsv_lines(concordance(analyses, pattern, width=3)))
    assert result.stdout.decode("utf-8") == expected


def test_concordance_on_a_terminal_is_aligned(tmp_path):
    controller, terminal = pty.openpty()
    try:
        args = ["concordance", "--rules", GRAMMAR, "--pattern", "GV", "--width", "2", EXAMPLE]
        done = subprocess.run(
            [str(SCRIPT), *map(str, args)], stdout=terminal, stderr=subprocess.PIPE, timeout=60
        )
        os.close(terminal)
        terminal = -1
        shown = b""
        while True:
            try:
                piece = os.read(controller, 1 << 16)
            except OSError:
                break
            if not piece:
                break
            shown += piece
    finally:
        os.close(controller)
        if terminal >= 0:
            os.close(terminal)
    assert done.returncode == 0, done.stderr
    lines = shown.decode("utf-8").replace("\r\n", "\n").splitlines()
    assert len(lines) == 3
    assert len({line.index("[") for line in lines}) == 1
    assert lines[1].endswith("[Il lui raconte] l' histoire")
