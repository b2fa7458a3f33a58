"""The installed distribution as PyPI shows it and pip checks it: its version,
license, floor and links."""

import importlib.metadata
import re
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[1]


@pytest.fixture(scope="module")
def metadata():
    return importlib.metadata.metadata("morvex")


@pytest.fixture(scope="module")
def floor(metadata):
    """The oldest Python the distribution accepts, as (major, minor)."""
    match = re.fullmatch(r">=(\d+)\.(\d+)", metadata["Requires-Python"])
    assert match, metadata["Requires-Python"]
    return int(match[1]), int(match[2])


def distribution_file(name):
    """A file of the installed distribution's .dist-info, by its path inside it."""
    for path in importlib.metadata.files("morvex") or []:
        inside = path.as_posix().split(".dist-info/", 1)
        if len(inside) == 2 and inside[1] == name:
            return path
    pytest.fail(f"the installed distribution has no {name} in its .dist-info")


def test_the_installed_version_is_the_declared_one():
    declared = re.search(
        r'^\[project\]$.*?^version = "([^"]+)"$',
        (ROOT / "pyproject.toml").read_text(encoding="utf-8"),
        re.MULTILINE | re.DOTALL,
    )
    assert declared, "pyproject.toml declares no version in [project]"
    assert importlib.metadata.version("morvex") == declared[1]


def test_the_changelog_begins_with_the_installed_version():
    changelog = (ROOT / "CHANGELOG.md").read_text(encoding="utf-8")
    first_release = re.search(r"^## (\S+)", changelog, re.MULTILINE)
    assert first_release, "CHANGELOG.md has no release heading"
    assert first_release[1] == importlib.metadata.version("morvex")


def test_the_license_ships_with_the_distribution(metadata):
    assert metadata["License-Expression"] == "MIT"
    assert metadata.get_all("License-File") == ["LICENSE"]
    shipped = distribution_file("licenses/LICENSE").read_text(encoding="utf-8")
    assert shipped == (ROOT / "LICENSE").read_text(encoding="utf-8")
    assert shipped.startswith("MIT License\n")


def test_the_wheel_serves_every_python_from_the_floor_up(floor):
    """One stable-ABI wheel: its tags name the floor's stable ABI, so pip
    installs it on the floor and every later CPython."""
    tags = [
        line.removeprefix("Tag: ")
        for line in distribution_file("WHEEL").read_text(encoding="utf-8").splitlines()
        if line.startswith("Tag: ")
    ]
    assert tags
    assert all(tag.startswith(f"cp{floor[0]}{floor[1]}-abi3-") for tag in tags), tags


def test_the_version_classifiers_start_at_the_floor(metadata, floor):
    versions = [
        tuple(map(int, classifier.rsplit(" ", 1)[1].split(".")))
        for classifier in metadata.get_all("Classifier")
        if re.fullmatch(r"Programming Language :: Python :: \d+\.\d+", classifier)
    ]
    assert min(versions) == floor
    assert "Operating System :: POSIX :: Linux" in metadata.get_all("Classifier")


def test_the_project_links_lead_to_its_source_issues_and_changes(metadata):
    links = dict(entry.split(", ", 1) for entry in metadata.get_all("Project-URL"))
    assert {"Source", "Issues", "Changelog"} <= set(links)
    assert all(url.startswith("https://") for url in links.values())
    assert links["Changelog"].endswith("/CHANGELOG.md")


@pytest.mark.parametrize(
    "pattern",
    [r"morvex\.[^/]*(\.so|\.pyd)", r"morvex_tools/_pipeline\.[^/]*(\.so|\.pyd)"],
    ids=["morvex", "morvex_tools._pipeline"],
)
def test_the_distribution_installs_both_extension_modules(pattern):
    paths = [path.as_posix() for path in importlib.metadata.files("morvex") or []]
    assert any(re.fullmatch(pattern, path) for path in paths), paths
