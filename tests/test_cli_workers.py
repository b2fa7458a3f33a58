"""The local worker pool at its edges: workers stopped while they start, more workers
asked for than there are files, and workers that cannot be started."""

import pytest
from cli_support import run_cli
from corpus_support import GRAMMAR, write_corpus

# The lines of the two bad files of `mixed_corpus`; nothing else may be printed.
FAULTS = {
    "morvex: error: corpus/latin1.txt: not valid UTF-8 at byte offset 3 (invalid "
    "continuation byte)",
    "morvex: error: corpus/controls.txt: character U+0001 at byte offset 1 cannot be "
    "written in XML",
}


@pytest.fixture
def mixed_corpus(tmp_path):
    """Two long texts, an empty one and two that cannot be analysed."""
    folder = tmp_path / "corpus"
    paths = write_corpus(folder, [40_000, 60_000])
    for name, content in [("latin1", b"caf\xe9\n"), ("empty", b""), ("controls", b"a\x01b\n")]:
        (folder / f"{name}.txt").write_bytes(content)
        paths.append(folder / f"{name}.txt")
    return [path.relative_to(tmp_path) for path in paths]


def test_workers_stopped_as_they_start_print_nothing(tmp_path, mixed_corpus):
    """The first bad file stops the run while the other workers are still being
    forked: each fault is one line, and a worker stopped by the parent says nothing."""
    for attempt in range(30):
        result = run_cli(
            "--rules", GRAMMAR, "-j", "0", "--output-dir", f"out{attempt}", *mixed_corpus,
            cwd=tmp_path,
        )  # fmt: skip
        lines = result.stderr.decode().splitlines()
        assert result.returncode == 2, lines
        assert lines and len(set(lines)) == len(lines) and set(lines) <= FAULTS, lines


def test_with_keep_going_each_fault_is_one_line(tmp_path, mixed_corpus):
    for attempt in range(10):
        result = run_cli(
            "--rules", GRAMMAR, "-j", "0", "--keep-going", "--output-dir", f"out{attempt}",
            *mixed_corpus, cwd=tmp_path,
        )  # fmt: skip
        *faults, summary = result.stderr.decode().splitlines()
        assert (result.returncode, set(faults), len(faults)) == (2, FAULTS, 2)
        assert summary.startswith("morvex: 3 files, ") and summary.endswith(", 2 failures")
