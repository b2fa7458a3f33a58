"""A run of the `morvex` command stopped by SIGINT, SIGTERM or SIGHUP leaves every
target as it was and no temporary file behind."""

import errno
import os
import signal
import subprocess
import sys
import time
from pathlib import Path

import pytest
from cli_support import SCRIPT, TEXT, expected_xml, snapshot

STOPPING = [signal.SIGINT, signal.SIGTERM, signal.SIGHUP]

# The command as it runs where the file system cannot make anonymous files: its
# new files have hidden names from the start, which it must remove when stopped.
NAMED_TEMPORARY_FILES = """
import sys
from morvex_tools.cli.command import main
from morvex_tools.files.targets import ReplacedFile
ReplacedFile.anonymous = False
sys.exit(main(sys.argv[1:]))
"""

ARGS = ["--rules", "rules.json", "-o", "out.xml", "--trace", "trace.txt"]


@pytest.fixture
def folder(workdir):
    (workdir / "out.xml").write_text("old output", encoding="utf-8")
    (workdir / "trace.txt").write_text("old trace", encoding="utf-8")
    return workdir


def default_stop_signals():
    """Runs in the child before the command starts: a test suite started with
    `nohup` or as a background job of a shell without job control has SIGHUP or
    SIGINT ignored, and the command rightly keeps what it inherits ignored."""
    for number in STOPPING:
        signal.signal(number, signal.SIG_DFL)


def start(folder, files, named, shell=None):
    command = [str(SCRIPT)]
    if named:
        command = [sys.executable, "-c", NAMED_TEMPORARY_FILES]
    if shell:
        command = ["sh", "-c", shell, "sh", *command]
    return subprocess.Popen(
        [*command, *ARGS, *files],
        cwd=folder,
        stdin=subprocess.DEVNULL,
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        preexec_fn=default_stop_signals,
    )


def new_files(process, folder):
    """The files the run is writing in `folder`: the hidden named ones, or the
    anonymous ones it holds open (shown as deleted)."""
    named = [path for path in Path(folder).iterdir() if path.name.endswith(".part")]
    if named:
        return named
    held = []
    descriptors = Path(f"/proc/{process.pid}/fd")
    for entry in descriptors.iterdir() if descriptors.exists() else []:
        try:
            link = os.readlink(entry)
        except OSError:
            continue
        if link.startswith(f"{folder}/#") and link.endswith(" (deleted)"):
            held.append(entry)
    return held


def written_size(path):
    try:
        return path.stat().st_size
    except FileNotFoundError:  # named a moment ago, gone since
        return 0


def wait_for(probe, process):
    """The first result of `probe` that is not None, while the run goes on."""
    deadline = time.monotonic() + 30
    while (result := probe()) is None:
        assert process.poll() is None, process.communicate()
        assert time.monotonic() < deadline, "the run never got that far"
        time.sleep(0.002)
    return result


def pipe_writer(fifo):
    """A descriptor writing into `fifo`, or None while no one reads it. Opening the
    pipe thus tells that the run reads its input: its targets are made by then."""
    try:
        return os.open(fifo, os.O_WRONLY | os.O_NONBLOCK)
    except OSError as error:
        if error.errno != errno.ENXIO:
            raise
        return None


@pytest.mark.parametrize("named", [False, True], ids=["anonymous-files", "named-files"])
@pytest.mark.parametrize("stop", STOPPING, ids=lambda number: signal.Signals(number).name)
def test_a_run_stopped_while_it_reads_leaves_everything_as_it_was(folder, stop, named):
    fifo = folder / "in.fifo"
    os.mkfifo(fifo)
    before = snapshot(folder)
    process = start(folder, ["in.fifo"], named)
    writer = wait_for(lambda: pipe_writer(fifo), process)
    try:
        assert len(new_files(process, folder)) == 2
        process.send_signal(stop)
        stdout, stderr = process.communicate(timeout=60)
    finally:
        os.close(writer)
    assert (process.returncode, stdout, stderr) == (-stop, b"", b"")
    assert snapshot(folder) == before


@pytest.mark.parametrize("named", [False, True], ids=["anonymous-files", "named-files"])
def test_a_run_stopped_in_the_engine_on_a_large_input_leaves_everything_as_it_was(folder, named):
    # About 2 MB of text, whose trace runs to 50 MB.
    (folder / "large.txt").write_text(f"{TEXT} le chat. " * 80_000, encoding="utf-8")
    before = snapshot(folder)
    process = start(folder, ["large.txt"], named)
    # The trace grows while the engine runs.
    wait_for(lambda: any(map(written_size, new_files(process, folder))) or None, process)
    process.send_signal(signal.SIGTERM)
    stdout, stderr = process.communicate(timeout=60)
    assert (process.returncode, stdout, stderr) == (-signal.SIGTERM, b"", b"")
    assert snapshot(folder) == before


def test_a_hang_up_that_was_ignored_stays_ignored(folder):
    fifo = folder / "in.fifo"
    os.mkfifo(fifo)
    process = start(folder, ["in.fifo"], named=False, shell='trap "" HUP; exec "$@"')
    writer = wait_for(lambda: pipe_writer(fifo), process)
    process.send_signal(signal.SIGHUP)
    os.write(writer, TEXT.encode())
    os.close(writer)
    assert process.communicate(timeout=60) == (b"", b"")
    assert process.returncode == 0
    assert (folder / "out.xml").read_text(encoding="utf-8") == expected_xml(TEXT) + "\n"


def waiting(process):
    """True once `process` has slept for a while: it waits for something."""
    deadline = time.monotonic() + 30
    asleep_since = None
    while time.monotonic() < deadline:
        assert process.poll() is None, process.communicate()
        state = Path(f"/proc/{process.pid}/stat").read_text().rsplit(")", 1)[1].split()[0]
        if state != "S":
            asleep_since = None
        elif asleep_since is None:
            asleep_since = time.monotonic()
        elif time.monotonic() - asleep_since > 0.3:
            return True
        time.sleep(0.01)
    return False


@pytest.mark.parametrize("stop", STOPPING, ids=lambda number: signal.Signals(number).name)
@pytest.mark.parametrize(
    ("args", "fifo"),
    [
        (["-o", "out.fifo"], "out.fifo"),
        (["--output-dir", "out"], "out/texte.xml"),
        (["--output-dir", "out", "--trace-dir", "out", "-j", "2"], "out/texte.trace"),
    ],
    ids=["output", "document-in-output-dir", "trace-in-output-dir-with-workers"],
)
def test_a_signal_ends_the_wait_for_the_reader_of_a_named_pipe_target(workdir, args, fifo, stop):
    (workdir / "out").mkdir()
    os.mkfifo(workdir / fifo)
    process = subprocess.Popen(
        [str(SCRIPT), "--rules", "rules.json", *args, "texte.txt"],
        cwd=workdir,
        stdin=subprocess.DEVNULL,
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        preexec_fn=default_stop_signals,
    )
    try:
        assert waiting(process)
        process.send_signal(stop)
        assert process.communicate(timeout=10) == (b"", b"")
    finally:
        process.kill()
        process.wait()
    assert process.returncode == -stop
    assert sorted(path.name for path in (workdir / "out").iterdir()) == (
        [] if fifo == "out.fifo" else [os.path.basename(fifo)]
    )
