"""The commit of a run: all of its targets replaced, or none, whatever fails or
arrives between the first rename and the last."""

import errno
import os
import shutil
import signal
import subprocess
import sys

import pytest
from cli_support import SCRIPT, TEXT, expected_xml
from test_cli_signals import (
    NAMED_TEMPORARY_FILES,
    default_stop_signals,
    new_files,
    pipe_writer,
    wait_for,
)

from morvex_tools import WriteFailed
from morvex_tools.files.places import locate
from morvex_tools.files.standard_streams import ALL_OPEN
from morvex_tools.files.targets import ReplacedFile
from morvex_tools.files.transaction import Transaction

NAMED_FILES = [False, True]


def hidden_files(folder):
    return sorted(path.name for path in folder.iterdir() if path.name.startswith("."))


@pytest.mark.parametrize("named", NAMED_FILES, ids=["anonymous-files", "named-files"])
def test_a_target_folder_removed_during_the_run_leaves_every_target_as_it_was(workdir, named):
    """The trace is renamed first; its folder is there, the output's is not."""
    (workdir / "outdir").mkdir()
    (workdir / "keep.trace").write_text("old trace", encoding="utf-8")
    os.mkfifo(workdir / "in.fifo")
    command = [str(SCRIPT)]
    if named:
        command = [sys.executable, "-c", NAMED_TEMPORARY_FILES]
    process = subprocess.Popen(
        [*command, "--rules", "rules.json", "-o", "outdir/out.xml", "--trace", "keep.trace",
         "in.fifo"],
        cwd=workdir, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
    )  # fmt: skip
    try:
        writer = wait_for(lambda: pipe_writer(workdir / "in.fifo"), process)
        wait_for(lambda: new_files(process, workdir / "outdir") or None, process)
        shutil.rmtree(workdir / "outdir")
        os.write(writer, TEXT.encode())
        os.close(writer)
        _, stderr = process.communicate(timeout=60)
    finally:
        process.kill()
        process.wait()
    assert stderr == b"morvex: error: cannot write outdir/out.xml: No such file or directory\n"
    assert process.returncode == 1
    assert (workdir / "keep.trace").read_text(encoding="utf-8") == "old trace"
    assert hidden_files(workdir) == []


@pytest.mark.parametrize("anonymous", [True, False], ids=["anonymous-files", "named-files"])
@pytest.mark.parametrize("failing", ["b.xml", "c.xml"])
def test_a_rename_that_fails_puts_back_the_targets_already_replaced(
    tmp_path, monkeypatch, anonymous, failing
):
    monkeypatch.setattr(ReplacedFile, "anonymous", anonymous and ReplacedFile.anonymous)
    (tmp_path / "a.xml").write_text("old a", encoding="utf-8")
    (tmp_path / "c.xml").write_text("old c", encoding="utf-8")
    real_replace = os.replace
    failed = []

    def replace(source, destination, **folders):
        if os.path.basename(destination) == failing and not failed:
            failed.append(destination)
            raise OSError(errno.EIO, os.strerror(errno.EIO))
        return real_replace(source, destination, **folders)

    monkeypatch.setattr(os, "replace", replace)
    with pytest.raises(WriteFailed) as raised:
        with Transaction(ALL_OPEN, take_signals=False) as transaction:
            for name in ("a.xml", "b.xml", "c.xml"):
                transaction.open(locate(str(tmp_path / name), 1)).write(b"new")
            transaction.commit()
    assert str(raised.value) == f"cannot write {tmp_path}/{failing}: Input/output error"
    assert failed
    assert {path.name: path.read_text(encoding="utf-8") for path in tmp_path.iterdir()} == {
        "a.xml": "old a",
        "c.xml": "old c",
    }


# A run in a process with another thread, stopped by a signal sent right after the
# commit's first rename (the trace's), in time for it to arrive before the second.
SIGNAL_AFTER_FIRST_RENAME = """
import os, signal, sys, threading, time
from morvex_tools import run_corpus
from morvex_tools.cli.command import main

threading.Thread(target=threading.Event().wait, daemon=True).start()
real_replace = os.replace
sent = []

def replace(source, destination, **folders):
    real_replace(source, destination, **folders)
    if not sent:
        sent.append(destination)
        os.kill(os.getpid(), getattr(signal, sys.argv[2]))
        time.sleep(0.3)

os.replace = replace
args = ["--rules", "rules.json", "-o", "out.xml", "--trace", "out.trace", "texte.txt"]
if sys.argv[1] == "command":
    sys.exit(main(args))
try:
    run_corpus(["texte.txt"], "rules.json", output="out.xml", trace="out.trace")
except KeyboardInterrupt:
    sys.exit(3)
"""


@pytest.mark.parametrize(
    ("caller", "stop", "status"),
    [
        ("command", "SIGTERM", -signal.SIGTERM),
        ("command", "SIGINT", -signal.SIGINT),
        ("command", "SIGHUP", -signal.SIGHUP),
        ("program", "SIGINT", 3),
    ],
)
def test_a_signal_during_the_commit_of_a_threaded_run_takes_effect_after_it(
    workdir, caller, stop, status
):
    for name in ("out.xml", "out.trace"):
        (workdir / name).write_text("old", encoding="utf-8")
    result = subprocess.run(
        [sys.executable, "-c", SIGNAL_AFTER_FIRST_RENAME, caller, stop],
        cwd=workdir,
        capture_output=True,
        timeout=60,
        preexec_fn=default_stop_signals,
    )
    assert (result.returncode, result.stdout, result.stderr) == (status, b"", b"")
    assert (workdir / "out.xml").read_text(encoding="utf-8") == expected_xml(TEXT) + "\n"
    assert (workdir / "out.trace").read_text(encoding="utf-8").endswith("lvl : 0 ; i : 0\n")
    assert hidden_files(workdir) == []
