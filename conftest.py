"""The README's examples read the example grammar and text by their paths in the checkout, as
a reader who has just cloned it would: they run from the checkout's root wherever pytest was
started (a wheel's tests run from a temporary folder)."""

from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parent


@pytest.fixture(autouse=True)
def _readme_examples_run_from_the_root(request, monkeypatch):
    if request.node.path == ROOT / "README.md":
        monkeypatch.chdir(ROOT)
