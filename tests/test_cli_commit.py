"""The commit of a run: all of its targets replaced, or none, whatever fails or
arrives between the first rename and the last."""

import errno
import os
import shutil
import subprocess
import sys

import pytest
from cli_support import SCRIPT, TEXT
from test_cli_signals import (
    NAMED_TEMPORARY_FILES,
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
