"""morvex_tools._pipeline.run: the text checked, tokenized, run through the engine and exported,
its lines and its XML sent where the caller says."""

import errno
import os
import tempfile
import threading
from concurrent.futures import ThreadPoolExecutor

import pytest
from support.engine_lines import (
    comparable_lines,
    matches_in_lines,
    printed_by_module,
)

import morvex
from morvex_tools import _pipeline

TEXT = "Le chat dort. Le petit chien aboie, le chat s'enfuit ! "
RULES = {
    "le": "DET",
    "Le": "DET",
    "chat": "N",
    "chien": "N",
    "petit": "ADJ",
    "DET+N": "GN",
    "DET+ADJ+N": "GN",
    "+": "X",
}


def read_all(fd):
    chunks = []
    while chunk := os.read(fd, 1 << 16):
        chunks.append(chunk)
    return b"".join(chunks)


def read_back(fd):
    os.lseek(fd, 0, os.SEEK_SET)
    return read_all(fd)


@pytest.fixture
def scratch_fd():
    fd, path = tempfile.mkstemp()
    os.unlink(path)
    yield fd
    os.close(fd)


def test_the_defaults_give_the_xml_alone(capfd):
    tree = morvex.engine(morvex.tokenize(TEXT), RULES)
    exported = tree.to_xml()
    capfd.readouterr()
    result = _pipeline.run(TEXT, RULES)
    assert result.xml == exported.encode()
    assert (result.matches, result.tokens) == (None, None)
    assert (result.token_count, result.levels) == (len(tree.data[0]), len(tree.data))
    assert capfd.readouterr().out == ""


def test_every_output_at_once_equals_the_module(scratch_fd):
    printed, exported = printed_by_module(morvex, TEXT, RULES)
    result = _pipeline.run(TEXT, RULES, trace=scratch_fd, matches=True, tokens=True)
    written = read_back(scratch_fd)
    assert comparable_lines(written, RULES) == comparable_lines(printed, RULES)
    assert result.xml == exported.encode()
    assert result.tokens == morvex.tokenize(TEXT)
    assert result.matches == matches_in_lines(printed, RULES)
    # The first match moves the windows after it by its span, as the lines show.
    assert result.matches == [(1, 0, 1, "DET+N"), (1, 7, 8, "+"), (1, 11, 12, "+"), (2, 0, 1, "+")]


def test_the_xml_goes_to_its_descriptor_after_the_lines(scratch_fd):
    printed, exported = printed_by_module(morvex, TEXT, RULES)
    result = _pipeline.run(TEXT, RULES, trace=scratch_fd, xml=scratch_fd)
    assert result.xml is None
    written = read_back(scratch_fd)
    assert written.endswith(exported.encode())
    lines = written[: -len(exported.encode())]
    assert comparable_lines(lines, RULES) == comparable_lines(printed, RULES)


@pytest.mark.parametrize("target", ["file", "pipe"])
def test_the_xml_to_a_descriptor_of_its_own_is_the_modules(tmp_path, scratch_fd, target):
    printed, exported = printed_by_module(morvex, TEXT, RULES)
    received = []
    if target == "file":
        xml_fd = os.open(tmp_path / "out.xml", os.O_RDWR | os.O_CREAT)
    else:
        read_end, xml_fd = os.pipe()
        reader = threading.Thread(target=lambda: received.append(read_all(read_end)))
        reader.start()
    try:
        result = _pipeline.run(TEXT, RULES, trace=scratch_fd, xml=xml_fd)
        if target == "file":
            received.append(read_back(xml_fd))
    finally:
        os.close(xml_fd)
    if target == "pipe":
        reader.join()
        os.close(read_end)
    assert result.xml is None
    assert received == [exported.encode()]
    assert comparable_lines(read_back(scratch_fd), RULES) == comparable_lines(printed, RULES)


def test_without_an_export_the_lines_stop_at_the_engine(scratch_fd):
    printed, _ = printed_by_module(morvex, TEXT, RULES, xml=False)
    result = _pipeline.run(TEXT, RULES, trace=scratch_fd, xml=False)
    assert result.xml is None
    assert comparable_lines(read_back(scratch_fd), RULES) == comparable_lines(printed, RULES)


def test_an_empty_text_builds_the_two_levels_of_no_match():
    result = _pipeline.run(b"", {}, tokens=True, matches=True)
    assert result == (b'<test>\n\t<chunk type="0"/>\n</test>', [], [], 0, 2)


@pytest.mark.parametrize(
    ("data", "offset", "reason", "message"),
    [
        (
            b"ab\xffcd",
            2,
            "invalid start byte",
            "not valid UTF-8 at byte offset 2 (invalid start byte)",
        ),
        (b"ab\xc3(", 2, "invalid continuation byte", None),
        (b"a\xed\xa0\x80", 1, "invalid continuation byte", None),
        (b"a\xf4\x90\x80\x80", 1, "invalid continuation byte", None),
        (b"a\xe0\x80\x80", 1, "invalid continuation byte", None),
        (b"abc\xf0\x9f\x98", 3, "unexpected end of data", None),
        # Bad UTF-8 is reported first, wherever a character XML cannot carry stands.
        (b"\x01 \xc0", 2, "invalid start byte", None),
        (
            "caf\u00e9 \x08".encode(),
            6,
            "character U+0008 cannot be written in XML",
            "character U+0008 at byte offset 6 cannot be written in XML",
        ),
        ("un \ufffe deux".encode(), 3, "character U+FFFE cannot be written in XML", None),
        (
            "x" * 20 + "\uffff".encode().decode(),
            20,
            "character U+FFFF cannot be written in XML",
            None,
        ),
        (b"12345678\x1f", 8, "character U+001F cannot be written in XML", None),
    ],
)
def test_bytes_are_refused_as_the_command_refuses_a_file(data, offset, reason, message):
    data = data.encode() if isinstance(data, str) else data
    with pytest.raises(_pipeline.TextError) as caught:
        _pipeline.run(data, RULES)
    assert (caught.value.offset, caught.value.reason) == (offset, reason)
    assert isinstance(caught.value, ValueError)
    if message is not None:
        assert str(caught.value) == message


def test_a_lone_surrogate_is_refused_at_its_index_in_the_str():
    with pytest.raises(_pipeline.TextError) as caught:
        _pipeline.run("abé\udc80 ", RULES)
    assert (caught.value.offset, caught.value.reason) == (3, "surrogates not allowed")
    assert str(caught.value) == "cannot be encoded in UTF-8 at index 3 (surrogates not allowed)"


def test_bytes_read_from_a_file_lose_their_byte_order_mark_and_keep_the_rest():
    text = "\t\x0b\x0c\r\n Élan vital. "
    result = _pipeline.run(b"\xef\xbb\xbf" + text.encode(), RULES, tokens=True)
    assert result.tokens == morvex.tokenize(text)
    # A str is taken as it is, its byte order mark included, as tokenize takes it.
    assert _pipeline.run("\ufeff" + text, RULES, tokens=True).tokens == morvex.tokenize(
        "\ufeff" + text
    )


@pytest.mark.parametrize("target", ["trace", "xml"])
def test_a_failed_write_raises_os_error_with_its_errno(target):
    fd = os.open("/dev/full", os.O_WRONLY)
    try:
        with pytest.raises(OSError) as caught:
            _pipeline.run(TEXT, RULES, **{target: fd})
    finally:
        os.close(fd)
    assert caught.value.errno == errno.ENOSPC
    assert caught.value.strerror == os.strerror(errno.ENOSPC)
    assert caught.value.filename == target


def test_the_lines_written_before_a_failed_write_stay_written():
    """The reader of a pipe leaves after 100 kB: what it read is the start of the lines."""
    text = TEXT * 2000
    printed, _ = printed_by_module(morvex, text, RULES)
    read_end, write_end = os.pipe()
    received = []

    def read_some():
        with open(read_end, "rb") as pipe:
            received.append(pipe.read(100_000))

    reader = threading.Thread(target=read_some)
    reader.start()
    try:
        with pytest.raises(BrokenPipeError):
            _pipeline.run(text, RULES, trace=write_end)
    finally:
        reader.join()
        os.close(write_end)
    assert len(received[0]) == 100_000
    assert comparable_lines(received[0], RULES) == comparable_lines(printed, RULES)[:100_000]


@pytest.mark.parametrize(
    ("arguments", "error", "message"),
    [
        ((5, RULES), TypeError, "'int' object cannot be converted to 'str or bytes'"),
        ((TEXT, []), TypeError, "argument 'rules': 'list' object cannot be converted to 'dict'"),
        (
            (TEXT, {"a": 1}),
            TypeError,
            "argument 'rules': 'int' object cannot be converted to 'str'",
        ),
        ((TEXT, RULES, None), TypeError, "run() takes at most 2 positional arguments (3 given)"),
    ],
)
def test_refused_arguments(arguments, error, message):
    with pytest.raises(error) as caught:
        _pipeline.run(*arguments)
    assert str(caught.value) == message


@pytest.mark.parametrize(
    ("keywords", "error", "message"),
    [
        ({"trace": True}, TypeError, "argument 'trace': a file descriptor (int) was expected"),
        ({"trace": "out"}, TypeError, "argument 'trace': a file descriptor (int) was expected"),
        ({"xml": -1}, ValueError, "argument 'xml': a file descriptor cannot be negative"),
        ({"xml": 1.0}, TypeError, "argument 'xml': a file descriptor (int) was expected"),
    ],
)
def test_refused_targets(keywords, error, message):
    with pytest.raises(error) as caught:
        _pipeline.run(TEXT, RULES, **keywords)
    assert str(caught.value) == message


def test_rules_changed_between_calls_are_read_anew(scratch_fd):
    """The rules of the last call are kept prepared while the same objects come back; a call
    with a trace sorts its rules anew, so it is the yardstick."""
    rules = dict(RULES)
    changes = [
        lambda: None,
        lambda: rules.update({"chat": "ADJ"}),
        lambda: rules.pop("Le"),
        lambda: rules.update({"L" + "e": "DET"}),
        lambda: rules.update({"ADJ+N": "GN"}),
    ]
    for change in changes:
        change()
        for given in (rules, dict(rules)):
            expected = _pipeline.run(TEXT, given, matches=True, trace=scratch_fd)
            assert _pipeline.run(TEXT, given, matches=True) == expected


def test_calls_in_threads_at_once_give_what_one_call_gives():
    """The lock is given up for the native work: the calls overlap, and share nothing."""

    def run(text):
        return _pipeline.run(text, RULES, matches=True, tokens=True)

    texts = [TEXT * (200 + k) for k in range(8)]
    alone = [run(text) for text in texts]
    with ThreadPoolExecutor(max_workers=4) as pool:
        assert list(pool.map(run, texts)) == alone


def test_the_module_names_its_entries_and_the_result_its_fields():
    assert sorted(_pipeline.__all__) == ["Result", "TextAnalysis", "TextError", "run"]
    result = _pipeline.run("a b ", {}, matches=True, tokens=True)
    assert isinstance(result, _pipeline.Result)
    fields = (result.xml, result.matches, result.tokens, result.token_count, result.levels)
    assert fields == tuple(result)
    # The analysis is read by name: the tuple keeps the shape its callers unpack.
    assert result.analysis is None
    assert isinstance(_pipeline.run("a b ", {}, analysis=True).analysis, _pipeline.TextAnalysis)
