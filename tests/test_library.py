"""The library for programs: its namespace, its arguments checked at the door, its
exceptions, and its independence from the command."""

import importlib
import json
import os
import stat
import subprocess
import sys
from pathlib import Path

import pytest

import morvex_tools
from morvex_tools import Refused, RunStopped, run_corpus
from morvex_tools.files.targets import ReplacedFile

RULES = {"le": "DET", "chat": "N", "DET+N": "GN"}


def test_the_namespace_holds_the_api_and_the_subpackages_only():
    for name in morvex_tools.__all__:
        assert getattr(morvex_tools, name) is not None
    # Loading the module that holds it must not rebind the name to that module.
    assert callable(morvex_tools.trace_view)
    importlib.import_module("morvex_tools.trace.view")
    assert callable(morvex_tools.trace_view)
    subpackages = {
        "analysis",
        "cli",
        "conventions",
        "corpus",
        "errors",
        "files",
        "records",
        "trace",
        "version",
    }
    assert set(dir(morvex_tools)) - set(morvex_tools.__all__) <= subpackages


@pytest.mark.parametrize("files", ["corpus/*.txt", Path("corpus"), b"corpus"])
def test_run_corpus_refuses_one_name_for_its_files(tmp_path, files):
    with pytest.raises(TypeError, match=r"^run_corpus: files must be a list of file names"):
        run_corpus(files, RULES, output=tmp_path / "out.xml")
    assert list(tmp_path.iterdir()) == []


def test_a_bad_input_stops_the_run_with_the_fault_of_that_file(tmp_path):
    good, bad = tmp_path / "a.txt", tmp_path / "b.txt"
    good.write_text("le chat", encoding="utf-8")
    bad.write_bytes(b"\xff")
    with pytest.raises(RunStopped) as stopped:
        run_corpus([good, bad], RULES, output=tmp_path / "out.xml")
    (failure,) = stopped.value.failures
    assert (failure.file, type(failure.error)) == (str(bad), Refused)
    assert stopped.value.path == str(bad)
    assert not hasattr(stopped.value, "status")
    assert not (tmp_path / "out.xml").exists()


def test_an_error_names_the_file_and_keeps_the_systems_error_as_its_cause(tmp_path):
    text, target = tmp_path / "a.txt", tmp_path / "missing" / "out.xml"
    text.write_text("le chat", encoding="utf-8")
    with pytest.raises(Refused) as refused:
        run_corpus([text], RULES, output=target)
    assert str(refused.value).startswith(f"cannot write {target}: No such file or directory")
    assert refused.value.path == str(target)
    assert isinstance(refused.value.__cause__, FileNotFoundError)


@pytest.mark.parametrize("anonymous", [True, False], ids=["anonymous-files", "named-files"])
def test_a_new_file_gets_the_shells_mode_and_the_umask_is_left_alone(
    tmp_path, monkeypatch, anonymous
):
    # A umask set and set back by one thread races with the files other threads make.
    text = tmp_path / "a.txt"
    text.write_text("le chat", encoding="utf-8")
    monkeypatch.setattr(ReplacedFile, "anonymous", anonymous and ReplacedFile.anonymous)
    set_umask = os.umask
    earlier = set_umask(0o027)
    try:
        with monkeypatch.context() as patched:
            patched.setattr(os, "umask", lambda mask: pytest.fail("the umask was changed"))
            run_corpus([text], RULES, output=tmp_path / "new.xml")
    finally:
        set_umask(earlier)
    assert stat.S_IMODE((tmp_path / "new.xml").stat().st_mode) == 0o640


LIBRARY_ALONE = """
import json, sys
from morvex_tools import run_corpus, trace_html, write_trace_html, trace_view
import morvex
rules = json.loads(sys.argv[1])
run_corpus([sys.argv[2]], rules, output=sys.argv[3])
write_trace_html(sys.argv[4], trace_view(morvex.tokenize("le chat"), rules))
print(sorted(name for name in sys.modules if name.startswith("morvex_tools.cli")))
"""


def test_the_library_works_without_loading_the_command(tmp_path):
    text = tmp_path / "a.txt"
    text.write_text("le chat", encoding="utf-8")
    result = subprocess.run(
        [sys.executable, "-c", LIBRARY_ALONE, json.dumps(RULES), text]
        + [tmp_path / "out.xml", tmp_path / "page.html"],
        capture_output=True,
        text=True,
        timeout=60,
        check=True,
    )
    assert result.stdout == "[]\n"
    assert (tmp_path / "out.xml").read_text(encoding="utf-8").startswith("<test>")
    assert (tmp_path / "page.html").read_text(encoding="utf-8").startswith("<!DOCTYPE html>")


UNGUARDED = """
from morvex_tools import run_corpus
run_corpus(["a.txt", "b.txt"], {"le": "DET"}, output_dir="out", jobs=2, keep_going=True)
print("the run went on")
"""


@pytest.mark.parametrize(
    ("how", "message"),
    [
        ("file", "local workers cannot start: each one imports the program's main script again, "
         "and that script runs run_corpus without the `if __name__ == \"__main__\":` guard; put "
         "the run under the guard"),
        ("stdin", "local workers cannot start: they import the program's main script again by "
         "its file name, and <stdin> is not a file; save the script to a file (with the "
         "`if __name__ == \"__main__\":` guard), or run with jobs=1 or a Dask client"),
    ],
)  # fmt: skip
def test_a_script_whose_workers_cannot_start_gets_one_clear_error(tmp_path, how, message):
    for name in ("a.txt", "b.txt"):
        (tmp_path / name).write_text("le chat", encoding="utf-8")
    (tmp_path / "script.py").write_text(UNGUARDED, encoding="utf-8")
    command = [sys.executable, "script.py" if how == "file" else "-"]
    result = subprocess.run(
        command, input=UNGUARDED, cwd=tmp_path, capture_output=True, text=True, timeout=60
    )
    assert (result.returncode, result.stdout) == (1, "")
    assert result.stderr.count("Traceback") == 1
    assert result.stderr.splitlines()[-1] == f"morvex_tools.errors.Refused: {message}"
    assert sorted(os.listdir(tmp_path)) == ["a.txt", "b.txt", "script.py"]


# Every entry point that runs the engine, each in a child process whose file descriptor 1
# is a pipe that the test reads: what reaches it would land in a notebook's cell.
ENTRY_POINTS = """
import sys
import morvex
import morvex_tools as mt

rules = {"le": "DET", "chat": "N", "DET+N": "GN"}
tokens = morvex.tokenize("le chat dort . le chat")
mt.trace_view(tokens, rules)
mt.trace_html(tokens, rules)
mt.TraceView(rules).add_text(tokens).add_text(tokens)
mt.write_trace_html("page.html", mt.trace_view(tokens, rules))
if __name__ == "__main__":
    for jobs in (1, 2):
        mt.run_corpus(["a.txt", "b.txt"], rules, output=f"out{jobs}.xml", trace=f"t{jobs}.trace",
                      html="page.html" if jobs == 1 else None, jobs=jobs, progress=True)
        mt.run_corpus(["a.txt"], rules, output_dir=f"dir{jobs}", trace_dir=f"traces{jobs}",
                      jobs=jobs)
sys.stderr.write("done")
"""


def test_the_entry_points_print_nothing_to_file_descriptor_1(tmp_path):
    for name in ("a.txt", "b.txt"):
        (tmp_path / name).write_text("le chat dort . le chat", encoding="utf-8")
    script = tmp_path / "entry_points.py"
    script.write_text(ENTRY_POINTS, encoding="utf-8")
    result = subprocess.run(
        [sys.executable, str(script)], cwd=tmp_path, capture_output=True, timeout=120
    )
    assert result.stderr.endswith(b"done"), result.stderr
    assert result.stdout == b""
    assert (tmp_path / "t1.trace").read_bytes() == (tmp_path / "t2.trace").read_bytes() != b""
    assert (tmp_path / "page.html").stat().st_size > 0


@pytest.mark.parametrize("chunks_format", ["conll", "jsonl"])
def test_run_corpus_writes_the_chunks_of_the_analysis(tmp_path, chunks_format):
    text = tmp_path / "a.txt"
    text.write_text("le chat dort", encoding="utf-8")
    chunks = tmp_path / "a.chunks"
    run_corpus([text], RULES, output=tmp_path / "a.xml", chunks=chunks, chunks_format=chunks_format)
    analysis = morvex_tools.analyse("le chat dort", RULES, source=str(text))
    expected = analysis.to_conll() if chunks_format == "conll" else analysis.to_jsonl()
    assert chunks.read_text(encoding="utf-8") == expected


def test_run_corpus_refuses_an_unknown_chunks_format(tmp_path):
    text = tmp_path / "a.txt"
    text.write_text("le chat dort", encoding="utf-8")
    with pytest.raises(Refused, match="^the chunks format must be conll or jsonl, not 'csv'$"):
        run_corpus(
            [text], RULES, output=tmp_path / "a.xml", chunks_dir=tmp_path / "c", chunks_format="csv"
        )
    assert sorted(os.listdir(tmp_path)) == ["a.txt"]
