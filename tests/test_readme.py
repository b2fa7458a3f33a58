"""The README's map of the code names every file, in the line of its folder."""

import re

import pytest
from support.shared_data import REPO_ROOT

README = REPO_ROOT / "README.md"
# The folders the map covers, walked whole; the fuzzers' seed inputs are data, named by their
# folder only.
MAPPED = (
    "src",
    "python",
    "examples",
    "tests",
    "fuzz",
    "benchmarks",
    "tools",
    "docs",
    "cmake",
    ".ci",
    ".github",
)
UNMAPPED = {"fuzz/corpus"}
ROOT_FILES = (
    "CMakeLists.txt",
    "pyproject.toml",
    ".clang-format",
    ".yamllint.yaml",
    ".gitignore",
    "LICENSE",
    "CHANGELOG.md",
    "README.md",
    "conftest.py",
)


def map_items():
    """The map's items: the folder each names first (`./` for the root's) and its whole text."""
    text = README.read_text(encoding="utf-8")
    section = text.split("## Where the code lives", 1)[1].split("\n## ", 1)[0]
    items = {}
    for item in re.split(r"\n(?=- )", section):
        if not item.startswith("- "):
            continue
        folder = re.match(r"- `([^`]+/)`", item)
        items[folder.group(1) if folder else "./"] = item
    return items


def files_by_folder():
    """Every file of the mapped folders, by its folder's path from the root (`a/b/`); caches and
    other hidden entries left out."""
    folders = {}
    for top in MAPPED:
        for path in sorted((REPO_ROOT / top).rglob("*")):
            relative = path.relative_to(REPO_ROOT)
            parts = relative.parts
            hidden = any(part.startswith(".") or part == "__pycache__" for part in parts[1:])
            unmapped = any(str(relative).startswith(prefix + "/") for prefix in UNMAPPED)
            if path.is_file() and not hidden and not unmapped:
                folders.setdefault(str(relative.parent) + "/", []).append(relative.name)
    folders["./"] = list(ROOT_FILES)
    return folders


@pytest.mark.parametrize(("folder", "names"), sorted(files_by_folder().items()))
def test_every_file_is_named_in_its_folders_line(folder, names):
    items = map_items()
    assert folder in items, f"the map has no line for {folder}"
    assert [name for name in names if f"`{name}`" not in items[folder]] == []
