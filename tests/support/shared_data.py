"""Where the data sets that live beside the repository are: the French corpus and the UCD files.

One setting finds them: the environment variable MORVEX_SHARED_DATA (an absolute path, or one
relative to the working directory), or else the folder `shared` beside the repository. The C++
tests and the benchmarks read the same setting.
"""

import os
from pathlib import Path

REPO_ROOT = Path(__file__).resolve().parents[2]
SHARED_DATA = Path(os.environ.get("MORVEX_SHARED_DATA") or REPO_ROOT.parent / "shared").resolve()
CORPUS = SHARED_DATA / "corpus" / "fr-nouvelles19"
UCD = SHARED_DATA / "ucd-15.0.0"


def corpus_files(count=None):
    """The corpus texts in file name order, the first `count` only when given; none when the
    corpus is missing."""
    return sorted(CORPUS.glob("*.txt"))[:count]


def corpus_params(count=None):
    """The corpus texts as the parameters of a test, which `require`s its parameter: when the
    corpus is missing, one path that names what is missing."""
    return corpus_files(count) or [CORPUS / "*.txt"]


def require(*paths):
    """Skips the calling test when one of `paths` is missing, or fails it when CI is set, so
    that CI can never pass without its data. Imports pytest only when called: the benchmarks
    use the locations above without it."""
    missing = [path for path in paths if not path.exists()]
    if not missing:
        return
    import pytest

    message = f"shared data not found: {missing[0]} (set MORVEX_SHARED_DATA)"
    if os.environ.get("CI"):
        pytest.fail(message)
    pytest.skip(message)
