"""The syncs of a run's own files in one process: made in a thread of their own while the
next text is analysed, and still before each file's rename; a sync that fails stops the
run before the file it belongs to is in place."""

import errno
import os
import stat
import threading

import pytest
from cli_support import expected_xml

from morvex_tools import RunStopped, WriteFailed, run_corpus
from morvex_tools.files.places import locate
from morvex_tools.files.standard_streams import ALL_OPEN
from morvex_tools.files.transaction import Transaction

# Each document holds its own determiner.
RULES = {"le": "DET", "un": "DET", "ce": "DET", "chat": "N", "DET+N": "GN", "X+Y+Z": "W"}
TEXTS = {"a.txt": "le chat dort", "b.txt": "un chat", "c.txt": "ce chat"}
HELD = {"a.xml": b"\tle\n", "b.xml": b"\tun\n", "c.xml": b"\tce\n"}


@pytest.fixture(name="texts")
def texts_fixture(tmp_path):
    folder = tmp_path / "texts"
    folder.mkdir()
    for name, text in TEXTS.items():
        (folder / name).write_text(text, encoding="utf-8")
    return [str(folder / name) for name in TEXTS]


class Watched:
    """Records the files synced (by device and inode), the threads that synced
    regular files (a folder's sync is the run's own) and the renames of files
    not synced; the sync of a regular file that holds `failing` fails."""

    def __init__(self, monkeypatch, failing=None):
        self.synced = set()
        self.threads = set()
        self.renamed_unsynced = []
        real_fsync, real_replace = os.fsync, os.replace

        def fsync(fd):
            status = os.fstat(fd)
            if stat.S_ISREG(status.st_mode) and failing is not None:
                # Read anew: the file is open for writing only.
                with open(f"/proc/self/fd/{fd}", "rb") as file:
                    if failing in file.read():
                        raise OSError(errno.EIO, os.strerror(errno.EIO))
            real_fsync(fd)
            self.synced.add((status.st_dev, status.st_ino))
            if stat.S_ISREG(status.st_mode):
                self.threads.add(threading.current_thread())

        def replace(source, destination, *, src_dir_fd=None, dst_dir_fd=None):
            status = os.stat(source, dir_fd=src_dir_fd, follow_symlinks=False)
            if (status.st_dev, status.st_ino) not in self.synced:
                self.renamed_unsynced.append(destination)
            real_replace(source, destination, src_dir_fd=src_dir_fd, dst_dir_fd=dst_dir_fd)

        monkeypatch.setattr(os, "fsync", fsync)
        monkeypatch.setattr(os, "replace", replace)


def test_each_document_is_synced_in_another_thread_before_its_rename(tmp_path, monkeypatch, texts):
    watched = Watched(monkeypatch)
    summary = run_corpus(texts, RULES, output_dir=tmp_path / "out", trace_dir=tmp_path / "traces")
    assert (summary.files, summary.failures) == (3, ())
    assert watched.renamed_unsynced == []
    assert threading.main_thread() not in watched.threads and watched.threads
    for name, text in TEXTS.items():
        document = tmp_path / "out" / name.replace(".txt", ".xml")
        assert document.read_text(encoding="utf-8") == expected_xml(text, RULES) + "\n"


@pytest.mark.parametrize(
    ("failing", "kept"),
    [
        ("a.xml", []),
        ("b.xml", ["a.xml"]),
        ("c.xml", ["a.xml", "b.xml"]),
    ],
)
def test_a_failed_sync_stops_the_run_before_its_document(
    tmp_path, monkeypatch, texts, failing, kept
):
    Watched(monkeypatch, failing=HELD[failing])
    out = tmp_path / "out"
    with pytest.raises(WriteFailed) as raised:
        run_corpus(texts, RULES, output_dir=out)
    assert str(raised.value) == f"cannot write {out}/{failing}: Input/output error"
    # A folder the run made and left empty is removed.
    names = sorted(path.name for path in out.iterdir()) if out.exists() else []
    assert names == kept


def test_a_text_refused_after_others_comes_once_they_are_in_place(tmp_path, monkeypatch, texts):
    watched = Watched(monkeypatch)
    bad = tmp_path / "texts" / "bad.txt"
    bad.write_bytes(b"\xff")
    out = tmp_path / "out"
    with pytest.raises(RunStopped) as stopped:
        run_corpus([*texts[:2], str(bad), texts[2]], RULES, output_dir=out)
    assert [failure.file for failure in stopped.value.failures] == [str(bad)]
    assert sorted(path.name for path in out.iterdir()) == ["a.xml", "b.xml"]
    assert watched.renamed_unsynced == []


@pytest.mark.parametrize("fails", [False, True])
def test_a_transaction_left_while_its_syncs_run_leaves_its_targets_as_they_were(
    tmp_path, monkeypatch, fails
):
    (tmp_path / "a.xml").write_text("old a", encoding="utf-8")
    Watched(monkeypatch, failing=b"new" if fails else None)
    with Transaction(ALL_OPEN, take_signals=False) as transaction:
        for name in ("a.xml", "b.xml"):
            transaction.open(locate(str(tmp_path / name), 1)).write(b"new")
        transaction.prepare_ahead()
    assert {path.name: path.read_text(encoding="utf-8") for path in tmp_path.iterdir()} == {
        "a.xml": "old a"
    }


def test_where_no_thread_can_start_the_commit_makes_the_syncs(tmp_path, monkeypatch, texts):
    def refused(thread):
        raise RuntimeError("can't start new thread")

    monkeypatch.setattr(threading.Thread, "start", refused)
    watched = Watched(monkeypatch)
    summary = run_corpus(texts, RULES, output_dir=tmp_path / "out")
    assert (summary.files, summary.failures) == (3, ())
    assert watched.renamed_unsynced == []
    assert watched.threads == {threading.main_thread()}
