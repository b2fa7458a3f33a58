"""Corpus runs on a Dask cluster: a real local cluster of two worker processes, reached
by the command through its scheduler's address, and by `run_corpus` through a client.

Without Dask's distributed package these tests are skipped, unless MORVEX_REQUIRE_DASK
is set (as CI's main test run does): then they fail."""

import contextlib
import json
import logging
import os
import socket
import subprocess
import sys
import threading
import time
from pathlib import Path

import pytest
from cli_support import run_cli
from corpus_support import (
    GRAMMAR,
    LARGE_TEXT_WORDS,
    children,
    comparable,
    documents,
    finish,
    kill,
    start_cli,
    wait_for,
    write_corpus,
    writer_of_large_file,
)

import morvex_tools

try:
    from dask.distributed import Client, LocalCluster
except ImportError:
    Client = LocalCluster = None

RULES = json.loads(GRAMMAR.read_text(encoding="utf-8"))
REQUIRED = os.environ.get("MORVEX_REQUIRE_DASK") == "1"
INSTALL = "pip install '.[dask]'"


def local_cluster(workers=2, threads=1):
    if LocalCluster is None:
        if REQUIRED:
            pytest.fail(f"Dask's distributed package is missing ({INSTALL})", pytrace=False)
        pytest.skip(f"needs Dask's distributed package ({INSTALL})")
    return LocalCluster(
        n_workers=workers,
        threads_per_worker=threads,
        processes=True,
        host="127.0.0.1",
        dashboard_address="127.0.0.1:0",
        silence_logs=logging.ERROR,
    )


@pytest.fixture(scope="module")
def client():
    with local_cluster() as cluster, Client(cluster) as client:
        yield client


@pytest.fixture
def corpus(tmp_path):
    return write_corpus(tmp_path / "corpus", [2000, 30, 9000, 1, 400])


def reference(tmp_path, corpus):
    """The documents and traces of a run in one process."""
    args = ["--output-dir", "ref/out", "--trace-dir", "ref/traces", "-q"]
    result = run_cli("--rules", GRAMMAR, *args, *corpus, cwd=tmp_path)
    assert result.returncode == 0, result.stderr
    return documents(tmp_path / "ref")


def test_a_dask_cluster_writes_the_documents_of_one_process(tmp_path, corpus, client):
    args = ["--rules", GRAMMAR, "--scheduler", client.scheduler.address, "-q"]
    result = run_cli(*args, "--output-dir", "out", "--trace-dir", "traces", *corpus, cwd=tmp_path)
    assert (result.returncode, result.stdout, result.stderr) == (0, b"", b"")
    single = run_cli(*args, "-o", "all.xml", *corpus, cwd=tmp_path)
    assert (single.returncode, single.stderr) == (0, b"")
    one_job = run_cli("--rules", GRAMMAR, "-q", "-o", "one.xml", *corpus, cwd=tmp_path)
    assert one_job.returncode == 0

    expected = reference(tmp_path, corpus)
    written = {f"out/{n}": c for n, c in documents(tmp_path / "out").items()}
    written |= {f"traces/{n}": c for n, c in documents(tmp_path / "traces").items()}
    assert comparable(written, RULES) == comparable(expected, RULES)
    assert (tmp_path / "all.xml").read_bytes() == (tmp_path / "one.xml").read_bytes()
    assert sorted(os.listdir(tmp_path)) == ["all.xml", "corpus", "one.xml", "out", "ref", "traces"]


def test_run_corpus_takes_a_client(tmp_path, corpus, client):
    summary = morvex_tools.run_corpus(corpus, GRAMMAR, output_dir=tmp_path / "out", client=client)
    assert (summary.files, summary.failures) == (5, ())
    assert summary.bytes == sum(path.stat().st_size for path in corpus)
    expected = reference(tmp_path, corpus)
    assert documents(tmp_path / "out") == {
        name.removeprefix("out/"): content
        for name, content in expected.items()
        if name.startswith("out/")
    }


def print_for(seconds):
    """A task of someone else's that prints, through sys.stdout and straight to fd 1."""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        os.write(1, b"written by another task\n")
        print("printed by another task", flush=True)
        time.sleep(0.001)


def test_another_tasks_output_never_lands_in_a_trace(tmp_path, corpus):
    """One worker, two threads: a task prints all the while the run's tasks write traces."""
    with local_cluster(workers=1, threads=2) as cluster, Client(cluster) as client:
        printer = client.submit(print_for, 20, pure=False)
        deadline = time.monotonic() + 30
        while not any(printer.key in keys for keys in client.processing().values()):
            assert time.monotonic() < deadline, "the printing task never started"
            time.sleep(0.05)
        morvex_tools.run_corpus(
            corpus,
            GRAMMAR,
            output_dir=tmp_path / "out",
            trace_dir=tmp_path / "traces",
            client=client,
        )
        assert not printer.done()
        client.cancel(printer)
    expected = reference(tmp_path, corpus)
    written = {f"out/{n}": c for n, c in documents(tmp_path / "out").items()}
    written |= {f"traces/{n}": c for n, c in documents(tmp_path / "traces").items()}
    assert comparable(written, RULES) == comparable(expected, RULES)


def test_a_killed_dask_worker_costs_nothing_but_time(tmp_path):
    """The scheduler gives the task of a lost worker to another: the document it
    writes is whole, and the same."""
    corpus = write_corpus(tmp_path / "corpus", [300, LARGE_TEXT_WORDS, 20])
    (tmp_path / "traces").mkdir()
    with local_cluster() as cluster, Client(cluster) as client:
        process = start_cli(
            "--rules", GRAMMAR, "--scheduler", cluster.scheduler_address, "-q",
            "--output-dir", "out", "--trace-dir", "traces", *corpus, cwd=tmp_path,
        )  # fmt: skip
        worker = writer_of_large_file(
            tmp_path / "traces", process, pids=lambda: client.run(os.getpid).values()
        )
        kill(worker)
        assert finish(process) == (0, b"", "")
    expected = reference(tmp_path, corpus)
    written = {f"out/{n}": c for n, c in documents(tmp_path / "out").items()}
    written |= {f"traces/{n}": c for n, c in documents(tmp_path / "traces").items()}
    assert comparable(written, RULES) == comparable(expected, RULES)


DASK = Path(sys.executable).parent / "dask"


def descendants(pid):
    found = children(pid)
    return found + [grandchild for child in found for grandchild in descendants(child)]


@pytest.fixture
def scheduler_and_worker(tmp_path):
    """A scheduler and a worker in processes of their own, so that the scheduler
    can be killed under the worker; the scheduler's process and its address."""
    if LocalCluster is None:
        local_cluster()  # skipped, or failed
    file = tmp_path / "scheduler.json"
    common = {"stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL, "cwd": tmp_path}
    scheduler = subprocess.Popen(
        [DASK, "scheduler", "--host", "127.0.0.1", "--port", "0", "--no-dashboard",
         "--scheduler-file", file], **common,
    )  # fmt: skip
    worker = subprocess.Popen(
        [DASK, "worker", "--scheduler-file", file, "--nworkers", "1", "--nthreads", "1",
         "--no-dashboard", "--death-timeout", "120"], **common,
    )  # fmt: skip

    def address():
        with contextlib.suppress(OSError, ValueError):
            return json.loads(file.read_text())["address"]

    try:
        yield scheduler, worker, wait_for(address, scheduler)
    finally:
        for process in (worker, scheduler):
            process.kill()
            process.wait(timeout=30)


def test_a_scheduler_that_dies_ends_the_run_in_one_line_and_leaves_nothing(
    tmp_path, scheduler_and_worker
):
    """The worker goes on with the task it runs: the part it writes into the
    run's private folder may not outlive the run."""
    scheduler, worker, address = scheduler_and_worker
    corpus = write_corpus(tmp_path / "corpus", [LARGE_TEXT_WORDS, 300, LARGE_TEXT_WORDS])
    process = start_cli(
        "--rules", GRAMMAR, "--scheduler", address, "-q", "-o", "all.xml", "--trace", "all.trace",
        *corpus, cwd=tmp_path,
    )  # fmt: skip
    private = wait_for(lambda: next(iter(tmp_path.glob(".morvex-*")), None), process)
    worker_pids = lambda: descendants(worker.pid)  # noqa: E731
    writer_of_large_file(private, process, pids=worker_pids)
    kill(scheduler.pid)
    assert finish(process, seconds=60) == (
        1, b"", f"morvex: error: lost the Dask scheduler at {address} during the run\n"
    )  # fmt: skip

    def still_writing():
        for pid in worker_pids():
            for entry in Path(f"/proc/{pid}/fd").glob("*"):
                with contextlib.suppress(OSError):
                    if os.readlink(entry).startswith(str(private)):
                        return True
        return False

    deadline = time.monotonic() + 120
    while still_writing() and time.monotonic() < deadline:
        time.sleep(0.05)
    assert sorted(os.listdir(tmp_path)) == ["corpus", "scheduler.json"]


@contextlib.contextmanager
def server(answer):
    """The port of a TCP server that accepts every connection and sends `answer`
    (None: never anything) until the block ends."""
    listener = socket.create_server(("127.0.0.1", 0))
    accepted = []

    def serve():
        with contextlib.suppress(OSError):
            while True:
                connection, _ = listener.accept()
                accepted.append(connection)
                if answer is not None:
                    connection.sendall(answer)

    thread = threading.Thread(target=serve, daemon=True)
    thread.start()
    try:
        yield listener.getsockname()[1]
    finally:
        listener.shutdown(socket.SHUT_RDWR)
        listener.close()
        for connection in accepted:
            connection.close()


def closed_port():
    with socket.create_server(("127.0.0.1", 0)) as listener:
        return listener.getsockname()[1]


@pytest.mark.parametrize(
    ("kind", "reason", "seconds"),
    [
        ("nothing listening", "Connection refused", 5),
        ("port out of range", "99999 is not a port number (1 to 65535)", 5),
        ("inproc", "an inproc address is reachable only inside the scheduler's process", 5),
        ("tls at a plain scheduler", "a tls:// address needs Dask's TLS settings "
         "(distributed.comm.tls)", 5),
        ("garbage", "what answers there does not speak Dask (MemoryError)", 5),
        ("silent", "no answer in 10 s", 30),
    ],
)  # fmt: skip
def test_a_scheduler_that_cannot_be_used_is_refused_in_one_line(
    tmp_path, client, kind, reason, seconds
):
    host = client.scheduler.address.removeprefix("tcp://")
    with contextlib.ExitStack() as stack:
        address = {
            "nothing listening": lambda: f"tcp://127.0.0.1:{closed_port()}",
            "port out of range": lambda: "tcp://127.0.0.1:99999",
            "inproc": lambda: "inproc://x",
            "tls at a plain scheduler": lambda: f"tls://{host}",
            "garbage": lambda: f"tcp://127.0.0.1:{stack.enter_context(server(b'HTTP/1.1 400 '))}",
            "silent": lambda: f"tcp://127.0.0.1:{stack.enter_context(server(None))}",
        }[kind]()
        started = time.monotonic()
        (tmp_path / "a.txt").write_text("le chat dort", encoding="utf-8")
        result = run_cli("--rules", GRAMMAR, "--scheduler", address, "a.txt", cwd=tmp_path)
        elapsed = time.monotonic() - started
    message = f"morvex: error: cannot reach the Dask scheduler at {address}: {reason}\n"
    assert (result.returncode, result.stdout, result.stderr.decode()) == (2, b"", message)
    assert elapsed < seconds
    assert os.listdir(tmp_path) == ["a.txt"]


def test_dask_workers_draw_the_pages_of_html_dir(tmp_path, corpus, client):
    args = ["--rules", GRAMMAR, "-q", "--output-dir", "out", "--html-dir"]
    result = run_cli(*args, "pages", "--scheduler", client.scheduler.address, *corpus, cwd=tmp_path)
    assert (result.returncode, result.stderr) == (0, b"")
    here = run_cli(*args, "here", *corpus, cwd=tmp_path)
    assert here.returncode == 0
    pages = documents(tmp_path / "pages")
    assert sorted(pages) == sorted(f"{path.stem}.html" for path in corpus)
    assert pages == documents(tmp_path / "here")


def test_a_dask_cluster_writes_the_chunks_of_one_process(tmp_path, corpus, client):
    args = ["--rules", GRAMMAR, "-q", "--chunks-format", "jsonl"]
    here = run_cli(*args, "--chunks", "here.jsonl", "-o", "here.xml", *corpus, cwd=tmp_path)
    assert here.returncode == 0, here.stderr
    cluster = ["--scheduler", client.scheduler.address]
    one = run_cli(*args, *cluster, "--chunks", "all.jsonl", "-o", "all.xml", *corpus, cwd=tmp_path)
    each = run_cli(
        *args, *cluster, "--chunks-dir", "chunks", "--output-dir", "out", *corpus, cwd=tmp_path
    )
    assert (one.returncode, one.stderr, each.returncode, each.stderr) == (0, b"", 0, b"")
    expected = (tmp_path / "here.jsonl").read_bytes()
    assert expected.count(b"\n") > 5
    assert (tmp_path / "all.jsonl").read_bytes() == expected
    per_input = [(tmp_path / "chunks" / f"{path.stem}.jsonl").read_bytes() for path in corpus]
    assert b"".join(per_input) == expected
