"""Corpus runs on a Dask cluster: a real local cluster of two worker processes, reached
by the command through its scheduler's address, and by `run_corpus` through a client.

Without Dask's distributed package these tests are skipped, unless MORVEX_REQUIRE_DASK
is set (as CI's main test run does): then they fail."""

import json
import logging
import os

import pytest
from cli_support import run_cli
from corpus_support import (
    GRAMMAR,
    LARGE_TEXT_WORDS,
    comparable,
    documents,
    finish,
    kill,
    start_cli,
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


def local_cluster():
    if LocalCluster is None:
        if REQUIRED:
            pytest.fail(f"Dask's distributed package is missing ({INSTALL})", pytrace=False)
        pytest.skip(f"needs Dask's distributed package ({INSTALL})")
    return LocalCluster(
        n_workers=2,
        threads_per_worker=1,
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
