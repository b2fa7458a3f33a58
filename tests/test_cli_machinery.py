"""Pieces of the `morvex` command that a run on small files does not reach: paths that name a
descriptor, and the pipeline's failed writes and refused bytes, told apart by their type."""

import io
import os

import pytest

from morvex_tools.corpus.analyse_text import analyse
from morvex_tools.errors import Refused, WriteFailed
from morvex_tools.files import folder_syncs
from morvex_tools.files.standard_streams import descriptor_named
from morvex_tools.files.targets import Target


@pytest.mark.parametrize(
    ("path", "descriptor"),
    [
        ("/dev/stdin", 0),
        ("/dev/stdout", 1),
        ("/dev/stderr", 2),
        ("/dev/fd/7", 7),
        ("/proc/self/fd/12", 12),
        (f"/proc/{os.getpid()}/fd/3", 3),
        ("/proc/thread-self/fd/4", 4),
        ("/dev/null", None),
        ("relative.txt", None),
    ],
)
def test_paths_that_name_a_descriptor(path, descriptor):
    assert descriptor_named(path) == descriptor


def test_a_link_to_a_descriptor_names_it_and_another_process_descriptor_does_not(tmp_path):
    (tmp_path / "mine").symlink_to("/proc/self/fd/5")
    (tmp_path / "chain").symlink_to("mine")
    assert descriptor_named(str(tmp_path / "chain")) == 5
    assert descriptor_named(f"/proc/{os.getppid()}/fd/5") is None


class FullTarget(Target):
    def __init__(self, name):
        self.name = name
        self.stream = open("/dev/full", "wb")


class KeptTarget(Target):
    def __init__(self, name):
        self.name = name
        self.stream = io.BytesIO()

    def fileno(self):
        raise AssertionError("a wrapped document comes back as bytes")


@pytest.mark.skipif(not os.path.exists("/dev/full"), reason="needs the /dev/full device")
@pytest.mark.parametrize("full", ["the trace", "the document"])
def test_a_failed_write_is_the_write_error_of_the_target_it_went_to(tmp_path, full):
    with open(tmp_path / "out.xml", "wb") as document_file:
        document, trace = Target(), Target()
        document.name, document.stream = "the document", document_file
        trace.name, trace.stream = "the trace", open(os.devnull, "wb")
        failing = FullTarget(full)
        if full == "the trace":
            trace = failing
        else:
            document = failing
        try:
            with pytest.raises(
                WriteFailed, match=rf"^cannot write {full}: No space left on device$"
            ):
                analyse(b"le chat", "a.txt", {"le": "DET"}, document, trace, "a.txt", False)
        finally:
            failing.discard()


@pytest.mark.parametrize(
    ("data", "message"),
    [
        (b"le \xe9t\xe9", "a.txt: not valid UTF-8 at byte offset 3 (invalid continuation byte)"),
        (
            b"\xef\xbb\xbfle \x01",
            "a.txt: character U+0001 at byte offset 6 cannot be written in XML",
        ),
    ],
)
def test_refused_bytes_name_the_file_and_the_byte_offset(data, message):
    document = KeptTarget("the document")
    with pytest.raises(Refused) as caught:
        analyse(data, "a.txt", {}, document, None, "a.txt", True)
    assert str(caught.value) == message
    assert document.stream.getvalue() == b""


def test_renames_are_synced_once_per_folder_per_batch(tmp_path, monkeypatch):
    synced = []
    monkeypatch.setattr(folder_syncs.os, "fsync", lambda fd: synced.append(os.fstat(fd).st_ino))
    monkeypatch.setattr(folder_syncs, "BATCH_FILES", 3)
    monkeypatch.setattr(folder_syncs, "BATCH_SECONDS", 3600)
    pending = folder_syncs.FolderSyncs()
    first, second = tmp_path / "a", tmp_path / "b"
    first.mkdir()
    second.mkdir()
    folders = [os.open(folder, os.O_RDONLY | os.O_DIRECTORY) for folder in (first, second)]
    try:
        pending.renamed_in(folders[0])
        pending.renamed_in(folders[0])
        assert synced == []
        pending.renamed_in(folders[1])  # the third rename ends the batch
        assert sorted(synced) == sorted(os.stat(folder).st_ino for folder in (first, second))
        synced.clear()
        pending.renamed_in(folders[1])
        pending.sync()
        pending.sync()
        assert synced == [os.stat(second).st_ino]
    finally:
        for fd in folders:
            os.close(fd)
