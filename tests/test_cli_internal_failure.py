"""An internal failure of the engine reaches the user as one line that names the file.

The pipeline module fails that way only on a fault of its own native code, which no input
brings about: each process of the run (the command, its fork server and workers) is given,
through a `sitecustomize` on its path, a `run` that raises what the module raises then, an
exception of the module's fatal class carrying the report as its message."""

import os

import pytest
from cli_support import run_cli, snapshot
from support.shared_data import REPO_ROOT

GRAMMAR = REPO_ROOT / "examples" / "grammar.json"
EXAMPLE = REPO_ROOT / "examples" / "texte.txt"

REPORT = (
    "thread 'morvex' failed at src/core/xml/tree_export.cpp:153:14: index out of bounds: "
    "the len is 1 but the index is 5"
)

SITECUSTOMIZE = """
from morvex_tools import _pipeline


class FatalException(BaseException):
    pass


FatalException.__module__ = "native_runtime"


def run(*args, **kwargs):
    raise FatalException({report!r})


_pipeline.run = run
"""


@pytest.fixture(name="failing_engine")
def failing_engine_fixture(tmp_path, monkeypatch):
    """Makes every analysis of the commands run from here fail internally with `report`."""

    def fail_with(report):
        folder = tmp_path / "site"
        folder.mkdir(exist_ok=True)
        (folder / "sitecustomize.py").write_text(SITECUSTOMIZE.format(report=report))
        path = os.environ.get("PYTHONPATH")
        monkeypatch.setenv("PYTHONPATH", os.pathsep.join(filter(None, [str(folder), path])))

    return fail_with


@pytest.mark.parametrize(
    ("report", "shown"),
    [(REPORT, REPORT), ("the check failed\nat its place", "the check failed at its place")],
    ids=["report", "lines-joined"],
)
@pytest.mark.parametrize(
    "args",
    [["-o", "out.xml"], ["--output-dir", "out"], ["-j", "2", "--output-dir", "out"]],
    ids=["one-document", "folder", "workers"],
)
def test_an_internal_failure_is_one_line_naming_the_file(
    tmp_path, failing_engine, report, shown, args
):
    (tmp_path / "texte.txt").write_bytes(EXAMPLE.read_bytes())
    (tmp_path / "out").mkdir()
    failing_engine(report)
    before = snapshot(tmp_path)
    result = run_cli("--rules", GRAMMAR, "-q", *args, "texte.txt", cwd=tmp_path)
    assert (result.returncode, result.stdout) == (1, b"")
    assert result.stderr.decode() == (
        f"morvex: error: internal failure while analysing texte.txt: {shown}\n"
    )
    assert snapshot(tmp_path) == before
