"""The files the `morvex` command writes: never one that must not be replaced, never
half of one, and every fault in one line that names the file."""

import contextlib
import os
import stat
import subprocess
import sys
import threading
import xml.etree.ElementTree as ElementTree

import pytest
from cli_support import (
    IS_ROOT,
    RULES,
    SCRIPT,
    TEXT,
    expected_xml,
    run_cli,
    snapshot,
    unprivileged_command,
)
from support.engine_lines import comparable_lines, printed_by_module

import morvex
from morvex_tools.files.targets import is_null_device

HAS_DEV_FULL = os.path.exists("/dev/full")

CLOSED_STDOUT = 'exec "$@" >&-'
CLOSED_STDIN = 'exec "$@" <&-'
# Files may not grow past 512 or 1024 bytes (sh's block); neither texte.txt's
# trace nor its XML reach that, long.txt's trace and the XML of twelve texts do.
SMALL_FILES = 'ulimit -f 1; exec "$@"'
TWELVE_TEXTS = ["texte.txt"] * 12


@pytest.fixture
def folder(workdir):
    """The test folder with the targets a run could harm: an existing output and
    trace with their own modes, a read-only file, a link to the text, a folder,
    and a folder whose files are writable but which is not."""
    (workdir / "out.xml").write_text("old output", encoding="utf-8")
    (workdir / "out.xml").chmod(0o640)
    (workdir / "trace.txt").write_text("old trace", encoding="utf-8")
    (workdir / "trace.txt").chmod(0o600)
    (workdir / "ro.xml").write_text("read-only", encoding="utf-8")
    (workdir / "ro.xml").chmod(0o444)
    (workdir / "bad.txt").write_bytes(b"Le chat \xff dort")
    (workdir / "long.txt").write_text(f"{TEXT} " * 200, encoding="utf-8")
    (workdir / "link.txt").symlink_to("texte.txt")
    (workdir / "sub").mkdir()
    locked = workdir / "locked"
    locked.mkdir()
    (locked / "out.xml").write_text("old output", encoding="utf-8")
    (locked / "out.xml").chmod(0o666)
    locked.chmod(0o555)
    yield workdir
    locked.chmod(0o755)


# (name, arguments after --rules rules.json, how it runs, exit status, message)
REFUSED_OR_FAILED = [
    (
        "input-is-output",
        ["-o", "texte.txt", "texte.txt"],
        "",
        2,
        "the output texte.txt is the same file as the input texte.txt",
    ),
    (
        "input-is-trace",
        ["--trace", "texte.txt", "texte.txt"],
        "",
        2,
        "the trace texte.txt is the same file as the input texte.txt",
    ),
    (
        "trace-is-output",
        ["--trace", "out.xml", "-o", "out.xml", "texte.txt"],
        "",
        2,
        "the trace out.xml is the same file as the output out.xml",
    ),
    (
        "trace-is-output-not-there-yet",
        ["--trace", "new.xml", "-o", "./new.xml", "texte.txt"],
        "",
        2,
        "the trace new.xml is the same file as the output ./new.xml",
    ),
    (
        "input-is-html-page",
        ["--html", "texte.txt", "texte.txt"],
        "",
        2,
        "the HTML page texte.txt is the same file as the input texte.txt",
    ),
    (
        "html-page-is-trace",
        ["--trace", "trace.txt", "--html", "trace.txt", "texte.txt"],
        "",
        2,
        "the HTML page trace.txt is the same file as the trace trace.txt",
    ),
    (
        "output-through-a-link-is-input",
        ["-o", "link.txt", "texte.txt"],
        "",
        2,
        "the output link.txt is the same file as the input texte.txt",
    ),
    (
        "output-is-rules",
        ["-o", "rules.json", "texte.txt"],
        "",
        2,
        "the output rules.json is the same file as the rules file rules.json",
    ),
    (
        "output-is-standard-input",
        ["-o", "texte.txt"],
        "stdin < texte.txt",
        2,
        "the output texte.txt is the same file as standard input",
    ),
    (
        "standard-output-appends-to-input",
        ["texte.txt"],
        "stdout >> texte.txt",
        2,
        "standard output is the same file as the input texte.txt",
    ),
    (
        "trace-is-standard-output",
        ["--trace", "out.xml", "texte.txt"],
        "stdout >> out.xml",
        2,
        "the trace out.xml is the same file as standard output",
    ),
    (
        "standard-input-twice",
        ["-", "-"],
        "",
        2,
        "standard input is named twice, and can be read only once",
    ),
    (
        "output-is-a-folder",
        ["-o", "sub", "texte.txt"],
        "",
        2,
        "cannot write sub: Is a directory",
    ),
    (
        "output-names-a-folder-not-there",
        ["-o", "new/", "texte.txt"],
        "",
        2,
        "cannot write new/: Is a directory",
    ),
    (
        "output-read-only",
        ["-o", "ro.xml", "texte.txt"],
        "unprivileged",
        2,
        "cannot write ro.xml: Permission denied",
    ),
    (
        "output-in-a-folder-that-is-not-writable",
        ["-o", "locked/out.xml", "texte.txt"],
        "unprivileged",
        2,
        "cannot write locked/out.xml: Permission denied "
        "(it is replaced by a new file made in its folder)",
    ),
    (
        "an-input-is-not-utf8",
        ["--trace", "trace.txt", "-o", "out.xml", "--html", "page.html", "texte.txt", "bad.txt"],
        "",
        2,
        "bad.txt: not valid UTF-8 at byte offset 8 (invalid start byte)",
    ),
    (
        "standard-output-closed",
        ["--trace", "trace.txt", "texte.txt"],
        CLOSED_STDOUT,
        2,
        "cannot write standard output: Bad file descriptor",
    ),
    (
        "standard-input-closed",
        ["--trace", "trace.txt", "-o", "out.xml"],
        CLOSED_STDIN,
        2,
        "cannot read standard input: Bad file descriptor",
    ),
    (
        "standard-output-full",
        ["--trace", "trace.txt", "texte.txt"],
        "stdout > /dev/full",
        1,
        "cannot write standard output: No space left on device",
    ),
    (
        "output-device-full",
        ["--trace", "trace.txt", "-o", "/dev/full", "texte.txt"],
        "",
        1,
        "cannot write /dev/full: No space left on device",
    ),
    (
        "trace-device-full",
        ["--trace", "/dev/full", "-o", "out.xml", "texte.txt"],
        "",
        1,
        "cannot write /dev/full: No space left on device",
    ),
    (
        # The engine writes the trace itself; its failure names the trace.
        "trace-file-cannot-grow",
        ["--trace", "trace.txt", "-o", "out.xml", "long.txt"],
        SMALL_FILES,
        1,
        "cannot write trace.txt: File too large",
    ),
    (
        # Beside a page, the lines still go straight to the trace, and its failure names it.
        "trace-file-beside-a-page-cannot-grow",
        ["--trace", "trace.txt", "--html", "page.html", "-o", "out.xml", "long.txt"],
        SMALL_FILES,
        1,
        "cannot write trace.txt: File too large",
    ),
    (
        "html-page-cannot-grow",
        ["--html", "page.html", "-o", "out.xml", "texte.txt"],
        SMALL_FILES,
        1,
        "cannot write page.html: File too large",
    ),
    (
        "html-page-device-full",
        ["--html", "/dev/full", "-o", "out.xml", "texte.txt"],
        "",
        1,
        "cannot write /dev/full: No space left on device",
    ),
    (
        "output-file-cannot-grow",
        ["-o", "out.xml", *TWELVE_TEXTS],
        SMALL_FILES,
        1,
        "cannot write out.xml: File too large",
    ),
    (
        "held-back-output-cannot-grow",
        TWELVE_TEXTS,
        SMALL_FILES,
        1,
        "cannot hold standard output back in a temporary file: File too large",
    ),
    (
        "help-to-a-full-device",
        ["--help"],
        "stdout > /dev/full",
        1,
        "cannot write standard output: No space left on device",
    ),
]


@pytest.mark.parametrize(
    ("args", "how", "status", "message"),
    [case[1:] for case in REFUSED_OR_FAILED],
    ids=[case[0] for case in REFUSED_OR_FAILED],
)
def test_a_refused_or_failed_run_changes_no_file(folder, args, how, status, message):
    if "/dev/full" in " ".join(args) + how and not HAS_DEV_FULL:
        pytest.skip("needs the /dev/full device")
    before = snapshot(folder)
    options = {}
    with contextlib.ExitStack() as stack:
        if how.startswith("stdin <"):
            options["stdin"] = stack.enter_context(open(folder / how.split()[-1], "rb"))
        elif how.startswith("stdout "):
            redirection, path = how.split()[1:]
            mode = "ab" if redirection == ">>" else "wb"
            options["stdout"] = stack.enter_context(open(folder / path, mode))
        elif how == "unprivileged":
            options["prefix"] = unprivileged_command()
        elif how:
            options["shell"] = how
        result = run_cli("--rules", "rules.json", *args, cwd=folder, **options)
    assert result.stderr.decode() == f"morvex: error: {message}\n"
    assert result.returncode == status
    assert not result.stdout
    # Every file as it was (bytes and mode), and no temporary file left.
    assert snapshot(folder) == before


def test_closed_standard_streams_are_not_needed_with_files(folder):
    result = run_cli(
        "--rules", "rules.json", "-o", "out.xml", "--trace", "trace.txt", "texte.txt",
        cwd=folder, shell='exec "$@" <&- >&-',
    )  # fmt: skip
    assert (result.returncode, result.stderr) == (0, b"")
    assert (folder / "out.xml").read_text(encoding="utf-8") == expected_xml(TEXT) + "\n"
    assert (folder / "trace.txt").read_text(encoding="utf-8").endswith("lvl : 0 ; i : 0\n")


@pytest.mark.parametrize(
    "args",
    [["texte.txt"], ["--trace", "-", "texte.txt"], ["--trace", "-", "-o", "out.xml", "texte.txt"]],
    ids=["output", "trace", "trace-with-output-file"],
)
def test_a_reader_that_goes_away_ends_the_run_quietly(folder, args):
    before = snapshot(folder)
    process = subprocess.Popen(
        [SCRIPT, "--rules", "rules.json", *args],
        cwd=folder,
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
    )
    process.stdout.close()  # before the run writes anything: it holds its output back
    stderr = process.stderr.read()
    assert (process.wait(timeout=60), stderr) == (1, b"")
    assert snapshot(folder) == before


@pytest.mark.parametrize("option", ["-o", "--trace"])
@pytest.mark.parametrize("name", ["/dev/fd/1", "stdout-link"])
def test_a_path_naming_a_descriptor_is_written_in_place_after_what_it_held(folder, option, name):
    # stdout-link is made like /dev/stdout; a test never runs the command on the
    # system's own /dev/stdout, which a fault could replace.
    (folder / "stdout-link").symlink_to("/proc/self/fd/1")
    log = folder / "log"
    log.write_bytes(b"earlier\n")
    with open(log, "ab") as appending:
        result = run_cli(
            "--rules", "rules.json", option, name, "texte.txt", cwd=folder, stdout=appending
        )
    assert (result.returncode, result.stderr) == (0, b"")
    content = log.read_text(encoding="utf-8")
    assert content.startswith("earlier\n")
    assert content.endswith(expected_xml(TEXT) + "\n")
    assert ("lvl : 0 ; i : 0\n" in content) == (option == "--trace")
    assert os.readlink(folder / "stdout-link") == "/proc/self/fd/1"


def test_a_named_pipe_target_is_written_in_place(folder):
    fifo = folder / "out.fifo"
    os.mkfifo(fifo)
    received = []
    reader = threading.Thread(target=lambda: received.append(fifo.read_bytes()))
    reader.start()
    result = run_cli("--rules", "rules.json", "-o", "out.fifo", "texte.txt", cwd=folder)
    reader.join(timeout=60)
    assert (result.returncode, result.stderr) == (0, b"")
    assert received == [(expected_xml(TEXT) + "\n").encode()]
    assert stat.S_ISFIFO(fifo.lstat().st_mode)


def test_a_trace_to_a_pipe_is_written_as_the_run_goes_and_a_failed_run_shows_its_part(folder):
    """As with the shell's `>`: the lines of the texts done before the fault reach the
    pipe, the output file is left as it was."""
    before = (folder / "out.xml").read_bytes()
    args = ["--trace", "-", "-o", "out.xml", "long.txt", "bad.txt"]
    result = run_cli("--rules", "rules.json", *args, cwd=folder)
    assert result.returncode == 2
    assert result.stderr.endswith(
        b"bad.txt: not valid UTF-8 at byte offset 8 (invalid start byte)\n"
    )
    printed, _ = printed_by_module(morvex, f"{TEXT} " * 200, RULES)
    assert comparable_lines(result.stdout, RULES) == comparable_lines(printed, RULES)
    assert (folder / "out.xml").read_bytes() == before


@pytest.mark.parametrize("trace", ["/dev/null", "-"])
def test_a_trace_to_the_null_device_changes_nothing_else(folder, trace):
    with open(os.devnull, "wb") as null:
        result = run_cli(
            "--rules",
            "rules.json",
            "--trace",
            trace,
            "-o",
            "out.xml",
            "long.txt",
            cwd=folder,
            stdout=null,
        )
    assert (result.returncode, result.stderr) == (0, b"")
    assert (folder / "out.xml").read_text(encoding="utf-8") == expected_xml(f"{TEXT} " * 200) + "\n"


def test_only_the_null_device_is_taken_for_it(folder):
    assert is_null_device(os.stat(os.devnull))
    for other in ("/dev/zero", folder / "out.xml", folder):
        assert not is_null_device(os.stat(other))
    assert not is_null_device(None)


def test_a_new_file_gets_the_mode_the_shell_would_give_it(folder):
    result = run_cli(
        "--rules", "rules.json", "-o", "new.xml", "texte.txt",
        cwd=folder, shell='umask 027; exec "$@"',
    )  # fmt: skip
    assert result.returncode == 0, result.stderr
    assert stat.S_IMODE((folder / "new.xml").stat().st_mode) == 0o640
    ElementTree.parse(folder / "new.xml")


@pytest.mark.skipif(not IS_ROOT, reason="only root can give a file to another owner")
def test_root_keeps_the_owner_and_mode_of_a_replaced_file(folder):
    for name in ("out.xml", "trace.txt"):
        os.chown(folder / name, 4321, 8765)
    result = run_cli(
        "--rules", "rules.json", "-o", "out.xml", "--trace", "trace.txt", "texte.txt", cwd=folder
    )
    assert result.returncode == 0, result.stderr
    for name, mode in (("out.xml", 0o640), ("trace.txt", 0o600)):
        status = (folder / name).stat()
        assert (status.st_uid, status.st_gid, stat.S_IMODE(status.st_mode)) == (4321, 8765, mode)
    assert (folder / "out.xml").read_text(encoding="utf-8") == expected_xml(TEXT) + "\n"


@pytest.mark.skipif(not IS_ROOT, reason="only root's shell writes a read-only file")
def test_root_replaces_a_read_only_file_as_its_shell_would(folder):
    result = run_cli("--rules", "rules.json", "-o", "ro.xml", "texte.txt", cwd=folder)
    assert result.returncode == 0, result.stderr
    assert (folder / "ro.xml").read_text(encoding="utf-8") == expected_xml(TEXT) + "\n"
    assert stat.S_IMODE((folder / "ro.xml").stat().st_mode) == 0o444


LINK_REFUSAL = "it is a symbolic link, which the command does not follow in an output folder"


@pytest.mark.parametrize("jobs", ["1", "2"])
@pytest.mark.parametrize(
    ("planted", "points_to"),
    [
        ("out/texte.xml", "../outside/victim.conf"),
        ("out/texte.xml", "../outside/new.conf"),
        ("traces/texte.trace", "../outside/victim.conf"),
        ("traces/texte.trace", "../outside/new.conf"),
        ("out/texte.xml", "/proc/self/fd/1"),
    ],
    ids=["document-to-a-file", "document-dangling", "trace-to-a-file", "trace-dangling",
         "document-to-standard-output"],
)  # fmt: skip
def test_a_link_planted_in_an_output_folder_is_refused_and_nothing_outside_written(
    workdir, planted, points_to, jobs
):
    for name in ("out", "traces", "outside"):
        (workdir / name).mkdir()
    (workdir / "outside" / "victim.conf").write_text("victim", encoding="utf-8")
    (workdir / planted).symlink_to(points_to)
    before = {name: snapshot(workdir / name) for name in ("out", "traces", "outside")}
    result = run_cli(
        "--rules", "rules.json", "--output-dir", "out", "--trace-dir", "traces", "-j", jobs,
        "texte.txt", cwd=workdir,
    )  # fmt: skip
    assert result.stderr.decode() == f"morvex: error: cannot write {planted}: {LINK_REFUSAL}\n"
    assert (result.returncode, result.stdout) == (2, b"")
    assert {name: snapshot(workdir / name) for name in before} == before


def test_a_link_named_with_o_is_still_followed_as_by_the_shell(workdir):
    (workdir / "outside").mkdir()
    (workdir / "outside" / "victim.conf").write_text("old", encoding="utf-8")
    (workdir / "out.xml").symlink_to("outside/victim.conf")
    result = run_cli("--rules", "rules.json", "-o", "out.xml", "texte.txt", cwd=workdir)
    assert (result.returncode, result.stderr) == (0, b"")
    assert os.readlink(workdir / "out.xml") == "outside/victim.conf"
    assert (workdir / "outside" / "victim.conf").read_text(encoding="utf-8") == (
        expected_xml(TEXT) + "\n"
    )


# Deeper than PATH_MAX (4096 bytes), where a file can be named only relative to a
# folder that is open or current.
DEEP = ["d" * 250] * 20


# Runs the command (the words after the folders) in the folders named, one by one.
CHANGE_FOLDER_AND_RUN = (
    "import os, sys; count = int(sys.argv[1]); "
    "[os.chdir(name) for name in sys.argv[2 : 2 + count]]; "
    "os.execv(sys.argv[2 + count], sys.argv[2 + count :])"
)


def deep_folder(top):
    """The descriptor of the folder DEEP below `top`, made with the command's rules and text."""
    fd = os.open(top, os.O_RDONLY | os.O_DIRECTORY)
    for name in DEEP:
        os.mkdir(name, dir_fd=fd)
        deeper = os.open(name, os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
        os.close(fd)
        fd = deeper
    for name in ("rules.json", "texte.txt"):
        content = (top / name).read_bytes()
        with open(os.open(name, os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=fd), "wb") as file:
            file.write(content)
    return fd


def read_in(fd, name):
    with open(os.open(name, os.O_RDONLY, dir_fd=fd), "rb") as file:
        return file.read()


@pytest.mark.parametrize(
    ("args", "written"),
    [
        (["-o", "out.xml", "--trace", "t.trace", "texte.txt"], ["out.xml", "t.trace"]),
        (["--output-dir", "x", "texte.txt"], ["x/texte.xml"]),
        (["-j", "2", "--output-dir", "x", "texte.txt", "copy/texte.txt"],
         ["x/texte.xml", "x/texte.2.xml"]),
        (["-j", "2", "-o", "out.xml", "--trace", "t.trace", "texte.txt", "copy/texte.txt"],
         ["out.xml", "t.trace"]),
    ],
    ids=["output-and-trace", "output-dir", "workers-output-dir", "workers-output"],
)  # fmt: skip
def test_short_targets_work_in_a_working_folder_deeper_than_path_max(workdir, args, written):
    fd = deep_folder(workdir)
    try:
        os.mkdir("copy", dir_fd=fd)
        os.link("texte.txt", "copy/texte.txt", src_dir_fd=fd, dst_dir_fd=fd)
        result = run_cli(
            "--rules", "rules.json", *args, cwd=workdir,
            prefix=[sys.executable, "-c", CHANGE_FOLDER_AND_RUN, str(len(DEEP)), *DEEP],
        )  # fmt: skip
        assert result.returncode == 0, result.stderr
        assert b"error" not in result.stderr
        for name in written:
            content = read_in(fd, name)
            if name.endswith(".xml"):
                ElementTree.fromstring(content)
            else:
                assert content.endswith(b"lvl : 0 ; i : 0\n")
        assert sorted(os.listdir(fd)) == sorted({"rules.json", "texte.txt", "copy", *(
            name.split("/")[0] for name in written)})  # fmt: skip
    finally:
        os.close(fd)
