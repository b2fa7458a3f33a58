"""The committed Unicode tables are what the generator writes from the UCD 15.0.0 files."""

import subprocess
import sys

import pytest
from support.shared_data import REPO_ROOT, UCD, require

GENERATOR = REPO_ROOT / "tools" / "gen_unicode_tables.py"


def run_generator(*args):
    return subprocess.run(
        [sys.executable, str(GENERATOR), *map(str, args)],
        capture_output=True,
        text=True,
        check=False,
    )


@pytest.fixture
def ucd_dir():
    require(UCD / "extracted" / "DerivedGeneralCategory.txt")
    return UCD


def test_committed_tables_are_up_to_date(ucd_dir):
    result = run_generator("--check", ucd_dir)
    assert result.returncode == 0, result.stderr


def test_check_reports_a_stale_file(ucd_dir, tmp_path):
    stale = tmp_path / "unicode_tables.cpp"
    assert run_generator(ucd_dir, "--output", stale).returncode == 0
    stale.write_text(stale.read_text(encoding="utf-8").replace("0x00C0", "0x00C1", 1))
    result = run_generator("--check", ucd_dir, "--output", stale)
    assert result.returncode == 1
    assert result.stderr == f"gen_unicode_tables: {stale} is out of date\n"


def test_other_unicode_versions_are_refused(ucd_dir, tmp_path):
    for name in (
        "DerivedCoreProperties.txt",
        "PropList.txt",
        "extracted/DerivedGeneralCategory.txt",
    ):
        target = tmp_path / name
        target.parent.mkdir(parents=True, exist_ok=True)
        target.write_bytes((ucd_dir / name).read_bytes())
    prop_list = tmp_path / "PropList.txt"
    lines = prop_list.read_text(encoding="utf-8").splitlines(keepends=True)
    prop_list.write_text("# PropList-16.0.0.txt\n" + "".join(lines[1:]), encoding="utf-8")
    result = run_generator("--check", tmp_path, "--output", tmp_path / "out.cpp")
    assert result.returncode == 2
    assert result.stderr == (
        f"gen_unicode_tables: {prop_list}: first line is '# PropList-16.0.0.txt', "
        "expected '# PropList-15.0.0.txt'\n"
    )
