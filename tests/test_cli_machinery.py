"""Pieces of the `morvex` command that a run on small files does not reach: texts read
again when they are too many to keep, paths that name a descriptor, and the module's failed
print of a diagnostic line."""

import os

import pytest

from morvex_tools.corpus.analyse_text import NativeReports, analyse
from morvex_tools.errors import Refused, WriteFailed
from morvex_tools.files.inputs import check_inputs
from morvex_tools.files.places import locate
from morvex_tools.files.standard_streams import ALL_OPEN, descriptor_named
from morvex_tools.files.targets import Target


def test_texts_past_the_kept_bytes_are_read_again_and_checked_again(tmp_path):
    first, second = tmp_path / "a.txt", tmp_path / "b.txt"
    first.write_text("le chat", encoding="utf-8")
    second.write_text("\ufeffle chien", encoding="utf-8")
    places = [locate(str(path), 0) for path in (first, second)]
    good, bad = check_inputs(places, ALL_OPEN, kept_bytes=len("le chat"))
    assert bad == []
    assert [text.data for text in good] == [b"le chat", None]
    assert good[1].text(ALL_OPEN) == "le chien"
    # A file changed since the check is checked again.
    second.write_bytes(b"le \x01")
    with pytest.raises(Refused) as caught:
        good[1].text(ALL_OPEN)
    assert str(caught.value) == (
        f"{second}: character U+0001 at byte offset 3 cannot be written in XML"
    )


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


@pytest.mark.skipif(not os.path.exists("/dev/full"), reason="needs the /dev/full device")
def test_the_modules_failed_print_becomes_a_write_error_of_the_trace():
    class FullTrace(Target):
        name = "the trace"

        def __init__(self):
            self.stream = open("/dev/full", "wb")

    trace, reports = FullTrace(), NativeReports()
    try:
        with pytest.raises(WriteFailed, match=r"^cannot write the trace: No space left on device$"):
            analyse("le chat", "a.txt", {"le": "DET"}, trace, reports)
    finally:
        trace.discard()
        reports.close()
