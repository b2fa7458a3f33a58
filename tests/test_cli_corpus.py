"""Corpus runs of the `morvex` command: one document per input in a folder, worker
processes, resuming, faults of single inputs, dying workers and Ctrl-C."""

import json
import os
import re
import signal
import subprocess
import sys
import xml.etree.ElementTree as ElementTree
from pathlib import Path

import pytest
from cli_support import expected_xml, run_cli, snapshot
from corpus_support import (
    GRAMMAR,
    LARGE_TEXT_WORDS,
    children,
    comparable,
    documents,
    finish,
    french_text,
    kill,
    start_cli,
    wait_for,
    write_corpus,
    writer_of_large_file,
)

import morvex
import morvex_tools
from morvex_tools.corpus.output_names import unique_names
from morvex_tools.errors import Refused, RunStopped

RULES = json.loads(GRAMMAR.read_text(encoding="utf-8"))
SUMMARY = (
    r"morvex: {files} files?, [\d.]+ MB, [\d,]+ tokens? in [\d.]+ s \([\d.]+ MB/s\), {failures}"
)


def expected_documents(paths, names=None):
    """{NAME.xml: document} of the texts at `paths`, as one run per text writes it."""
    names = names or [Path(path).stem for path in paths]
    return {
        f"{name}.xml": (expected_xml(Path(path).read_text(encoding="utf-8"), RULES) + "\n").encode()
        for name, path in zip(names, paths, strict=True)
    }


@pytest.fixture
def corpus(tmp_path):
    """Texts of a few sizes, one of them in a folder of its own under the same name."""
    paths = write_corpus(tmp_path / "corpus", [3000, 20, 700, 0, 15_000, 1])
    (tmp_path / "corpus" / "more").mkdir()
    other = tmp_path / "corpus" / "more" / "text-2.txt"
    other.write_text(french_text(300, 99), encoding="utf-8")
    return [*paths, other]


@pytest.mark.parametrize(
    ("spellings", "names"),
    [
        (["a.txt", "b.txt"], ["a", "b"]),
        (["x/a.txt", "y/a.txt", "a.md", "a"], ["a", "a.2", "a.3", "a.4"]),
        (["a.txt", "d/a.txt", "a.2.txt"], ["a", "a.3", "a.2"]),
        (["t.txt", "t.txt", "t.txt"], ["t", "t.2", "t.3"]),
        (["-", "stdin.txt", ".profile", "archive.tar.gz", "dir/"], ["stdin", "stdin.2", ".profile",
                                                                    "archive.tar", "dir"]),
    ],
    ids=["distinct", "same-name", "skips-an-own-name", "same-file", "special"],
)  # fmt: skip
def test_output_names_are_unique_and_follow_the_order_given(spellings, names):
    assert unique_names(spellings) == names


@pytest.mark.parametrize("jobs", ["1", "4"])
def test_one_document_and_one_trace_per_input(tmp_path, corpus, jobs):
    result = run_cli(
        "--rules", GRAMMAR, "--output-dir", "out", "--trace-dir", "traces", "-j", jobs,
        *corpus, cwd=tmp_path,
    )  # fmt: skip
    assert result.returncode == 0, result.stderr
    assert result.stdout == b""
    summary = SUMMARY.format(files=7, failures="0 failures")
    assert re.fullmatch(summary + "\n", result.stderr.decode())
    names = [path.stem for path in corpus[:-1]] + ["text-2.2"]
    assert documents(tmp_path / "out") == expected_documents(corpus, names)
    traces = documents(tmp_path / "traces")
    assert sorted(traces) == sorted(f"{name}.trace" for name in names)
    # The export's lines come last: the walk down from the top node.
    assert all(re.search(rb"\nlvl : \d+ ; i : 0\n$", trace) for trace in traces.values())


def test_documents_are_the_same_with_one_job_and_with_workers(tmp_path, corpus):
    """Each document, the single corpus document and its trace, standard input among
    the inputs: byte for byte the same from one job and from four workers."""
    stdin = corpus[0].read_bytes()
    written = {}
    for jobs in ("1", "4"):
        folder = tmp_path / f"jobs-{jobs}"
        folder.mkdir()
        common = ["--rules", GRAMMAR, "-j", jobs, "-q"]
        per_file = run_cli(*common, "--output-dir", folder / "out", "-", *corpus, stdin=stdin)
        single = run_cli(*common, "-o", folder / "all.xml", "--trace", folder / "all.trace",
                         "-", *corpus, stdin=stdin)  # fmt: skip
        assert (per_file.returncode, per_file.stderr, single.returncode, single.stderr) == (
            0, b"", 0, b""
        )  # fmt: skip
        written[jobs] = comparable(documents(folder), RULES)
    assert written["1"] == written["4"]
    assert written["1"]["out/stdin.xml"] == written["1"]["out/text-0.xml"]
    sources = [text.get("source") for text in ElementTree.fromstring(written["4"]["all.xml"])]
    assert sources == ["-", *map(str, corpus)]
    # Nothing of the run's own is left beside the output or in the temporary folder.
    assert sorted(os.listdir(tmp_path / "jobs-4")) == ["all.trace", "all.xml", "out"]


@pytest.mark.parametrize("jobs", ["1", "3"])
@pytest.mark.parametrize("single", [False, True], ids=["output-dir", "single-output"])
def test_keep_going_with_one_bad_file_among_good_ones(tmp_path, corpus, jobs, single):
    bad = tmp_path / "corpus" / "latin1.txt"
    bad.write_bytes("le café noir".encode("latin-1"))
    inputs = [*corpus[:3], bad, *corpus[3:]]
    target = ["-o", "all.xml"] if single else ["--output-dir", "out"]
    result = run_cli("--rules", GRAMMAR, "--keep-going", "-j", jobs, *target, *inputs,
                     cwd=tmp_path)  # fmt: skip
    assert result.returncode == 2
    message = f"morvex: error: {bad}: not valid UTF-8 at byte offset 6 (invalid continuation byte)"
    summary = SUMMARY.format(files=7, failures="1 failure")
    assert re.fullmatch(f"{re.escape(message)}\n{summary}\n", result.stderr.decode())
    if single:
        root = ElementTree.fromstring((tmp_path / "all.xml").read_bytes())
        assert [text.get("source") for text in root] == list(map(str, corpus))
    else:
        names = [path.stem for path in corpus[:-1]] + ["text-2.2"]
        assert documents(tmp_path / "out") == expected_documents(corpus, names)


def test_without_keep_going_a_bad_file_stops_the_workers_and_writes_nothing(tmp_path, corpus):
    (tmp_path / "corpus" / "bad.txt").write_bytes(b"le chat \x01")
    (tmp_path / "all.xml").write_text("old", encoding="utf-8")
    before = snapshot(tmp_path)
    result = run_cli(
        "--rules", GRAMMAR, "-j", "3", "-o", "all.xml", *corpus, "corpus/bad.txt", cwd=tmp_path
    )  # fmt: skip
    assert result.returncode == 2
    assert result.stderr.decode() == (
        "morvex: error: corpus/bad.txt: character U+0001 at byte offset 8 "
        "cannot be written in XML\n"
    )
    assert snapshot(tmp_path) == before


@pytest.mark.parametrize(
    ("args", "message"),
    [
        (["--resume", "a.txt"], "resuming needs an output folder (--output-dir)"),
        (["-j", "-1", "a.txt"], "argument -j/--jobs: not a number of jobs (0 or more): '-1'"),
        (["--output-dir", "a.txt", "a.txt"], "cannot write in a.txt: Not a directory"),
        (["--output-dir", ".", "a.xml"],
         "the document ./a.xml is the same file as the input a.xml"),
        (["--output-dir", "o", "-o", "x", "a.txt"],
         "argument -o/--output: not allowed with argument --output-dir"),
        (["--scheduler", "tcp://127.0.0.1:1", "-j", "2", "a.txt"],
         "argument -j/--jobs: not allowed with argument --scheduler"),
        (["--html", "page.html", "-j", "2", "a.txt"],
         "the HTML page is drawn in the command's own process, not by workers"),
        (["--html", "page.html", "--trace-dir", "traces", "a.txt"],
         "the HTML page goes with one trace, not with a trace folder"),
    ],
    ids=["resume-without-folder", "negative-jobs", "folder-is-a-file", "document-is-an-input",
         "output-and-folder", "jobs-and-scheduler", "page-and-workers", "page-and-trace-folder"],
)  # fmt: skip
def test_a_corpus_run_that_cannot_be_done_is_refused(tmp_path, args, message):
    (tmp_path / "a.txt").write_text("le chat", encoding="utf-8")
    (tmp_path / "a.xml").write_text("le chien", encoding="utf-8")
    before = snapshot(tmp_path)
    result = run_cli("--rules", GRAMMAR, *args, cwd=tmp_path)
    assert (result.returncode, result.stderr.decode()) == (2, f"morvex: error: {message}\n")
    assert snapshot(tmp_path) == before


@pytest.fixture
def large_corpus(tmp_path):
    """A large text (first in size, so first to be analysed) and small ones."""
    paths = write_corpus(tmp_path / "corpus", [200, LARGE_TEXT_WORDS, 50, 400, 30])
    for name in ("out", "traces"):
        (tmp_path / name).mkdir()
    return paths


def only_complete_files(tmp_path, paths):
    """Every document in out/ is whole and has its trace; nothing else is there."""
    written = documents(tmp_path / "out")
    expected = expected_documents(paths)
    assert all(written[name] == expected[name] for name in written)
    traces = sorted(os.listdir(tmp_path / "traces"))
    assert traces == sorted(name.replace(".xml", ".trace") for name in written)
    return sorted(written)


def test_resume_after_an_interrupted_run_gives_the_documents_of_an_uninterrupted_one(
    tmp_path, large_corpus
):
    args = ["--rules", GRAMMAR, "-j", "2", "--output-dir", "out", "--trace-dir", "traces"]
    process = start_cli(*args, *large_corpus, cwd=tmp_path)
    writer_of_large_file(tmp_path / "traces", process)
    wait_for(lambda: True if os.listdir(tmp_path / "out") else None, process)
    process.send_signal(signal.SIGTERM)
    assert finish(process) == (-signal.SIGTERM, b"", "")
    done = only_complete_files(tmp_path, large_corpus)
    assert "text-1.xml" not in done
    # A document that some other program left half-written is not taken as done.
    (tmp_path / "out" / "text-3.xml").write_bytes(b"<test>\n\t<chunk")

    result = run_cli(*args, "--resume", *large_corpus, cwd=tmp_path)
    assert result.returncode == 0, result.stderr
    skipped = len(done) - ("text-3.xml" in done)
    summary = SUMMARY.format(files=5 - skipped, failures=f"0 failures, {skipped} skipped")
    assert re.fullmatch(summary + r" \(done before\)\n", result.stderr.decode())
    assert only_complete_files(tmp_path, large_corpus) == [f"text-{n}.xml" for n in range(5)]


@pytest.mark.parametrize("kills", [1, 2])
def test_a_worker_killed_by_pid_costs_only_its_file(tmp_path, large_corpus, kills):
    process = start_cli(
        "--rules", GRAMMAR, "-j", "2", "--keep-going", "--output-dir", "out",
        "--trace-dir", "traces", *large_corpus, cwd=tmp_path,
    )  # fmt: skip
    killed = []
    for _ in range(kills):
        worker = writer_of_large_file(tmp_path / "traces", process, but=killed)
        kill(worker)
        killed.append(worker)
    status, stdout, stderr = finish(process)
    done = only_complete_files(tmp_path, large_corpus)
    if kills == 1:
        assert (status, stdout) == (0, b"")
        assert done == [f"text-{n}.xml" for n in range(5)]
    else:
        assert (status, stdout) == (2, b"")
        assert stderr.startswith(
            f"morvex: error: cannot analyse {large_corpus[1]}: its worker died 2 times "
            "(killed by SIGKILL)\n"
        )
        assert done == ["text-0.xml", "text-2.xml", "text-3.xml", "text-4.xml"]


def test_ctrl_c_stops_every_worker_and_leaves_everything_as_it_was(tmp_path, large_corpus):
    for name in ("all.xml", "all.trace"):
        (tmp_path / name).write_text("old", encoding="utf-8")
    before = snapshot(tmp_path)
    process = start_cli(
        "--rules", GRAMMAR, "-j", "3", "-o", "all.xml", "--trace", "all.trace", *large_corpus,
        cwd=tmp_path, new_session=True,
    )  # fmt: skip
    # The workers write their parts into the run's private folder beside the output.
    private = wait_for(lambda: next(tmp_path.glob(".morvex-*"), None), process)
    writer_of_large_file(private, process)
    workers = children(process.pid)
    # As a terminal does: the whole job gets it.
    os.killpg(process.pid, signal.SIGINT)
    assert finish(process) == (-signal.SIGINT, b"", "")
    assert snapshot(tmp_path) == before
    # Stopped and waited for before the run ended.
    assert workers
    assert not [pid for pid in workers if os.path.exists(f"/proc/{pid}")]


def test_run_corpus_returns_a_summary(tmp_path, corpus):
    rules = dict(RULES)
    summary = morvex_tools.run_corpus(corpus[:-1], rules, output_dir=tmp_path / "out", jobs=2)
    assert (summary.files, summary.failures, summary.skipped) == (6, (), 0)
    assert summary.bytes == sum(path.stat().st_size for path in corpus[:-1])
    tokens = [morvex.tokenize(path.read_text(encoding="utf-8")) for path in corpus[:-1]]
    assert summary.tokens == sum(map(len, tokens))
    assert summary.seconds > 0
    assert documents(tmp_path / "out") == expected_documents(corpus[:-1])

    again = morvex_tools.run_corpus(corpus[:-1], GRAMMAR, output_dir=tmp_path / "out", resume=True)
    assert (again.files, again.bytes, again.skipped) == (0, 0, 6)

    bad = tmp_path / "bad.txt"
    bad.write_bytes(b"\xff")
    with pytest.raises(RunStopped) as stopped:
        morvex_tools.run_corpus([*corpus, bad], rules, output=tmp_path / "all.xml", jobs=2)
    failure = stopped.value.failures[0]
    assert (failure.file, type(failure.error)) == (str(bad), Refused)
    assert failure.message == f"{bad}: not valid UTF-8 at byte offset 0 (invalid start byte)"
    assert not (tmp_path / "all.xml").exists()


NO_DASK = """
import sys
from morvex_tools.cli.command import main
status = main(sys.argv[1:])
loaded = sorted(name for name in sys.modules if name.split(".")[0] in ("dask", "distributed"))
print(status, loaded)
"""


def test_without_a_scheduler_nothing_of_dask_is_imported(tmp_path, corpus):
    args = ["--rules", GRAMMAR, "-q", "-j", "2", "--output-dir", tmp_path / "out", *corpus]
    result = subprocess.run(
        [sys.executable, "-c", NO_DASK, *map(str, args)], capture_output=True, timeout=60
    )
    assert (result.stdout, result.stderr) == (b"0 []\n", b"")
