"""The type stubs shipped with the module: complete, true to the runtime, and
precise enough for a type checker to catch misuse."""

import importlib.metadata
import re
import subprocess
import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[1]


def run_mypy(cwd, *args):
    """Runs mypy away from the source tree, so that it can only find the
    stubs that the installed distribution brings."""
    return subprocess.run(
        [
            sys.executable,
            "-m",
            "mypy",
            "--no-error-summary",
            "--no-color-output",
            f"--cache-dir={cwd / '.mypy_cache'}",
            *map(str, args),
        ],
        cwd=cwd,
        capture_output=True,
        text=True,
        timeout=300,
    )


def test_the_distribution_ships_the_stubs_and_the_typed_library_with_its_assets():
    files = {str(path) for path in importlib.metadata.files("morvex")}
    shipped = {"morvex-stubs/__init__.pyi", "morvex_tools/__init__.py", "morvex_tools/py.typed"}
    shipped |= {"morvex_tools/trace/page.js", "morvex_tools/trace/page.css"}
    assert shipped <= files


@pytest.mark.parametrize("module", ["morvex", "morvex_tools._pipeline"])
def test_stubs_agree_with_the_runtime_module(tmp_path, module):
    result = subprocess.run(
        [sys.executable, "-m", "mypy.stubtest", module],
        cwd=tmp_path,
        capture_output=True,
        text=True,
        timeout=300,
    )
    assert result.stdout == "Success: no issues found in 1 module\n", result.stderr
    assert result.returncode == 0


def test_typed_example_and_command_line_module_pass_strict_checking(tmp_path):
    result = run_mypy(
        tmp_path,
        "--strict",
        ROOT / "examples" / "typed_usage.py",
        ROOT / "python" / "morvex_tools",
    )
    assert (result.returncode, result.stdout, result.stderr) == (0, "", "")


HEADER = "import morvex\nclass Sub(morvex.Tree): ...\n"

MISUSES = [
    (
        "morvex.tokenize(1)",
        'error: Argument 1 to "tokenize" has incompatible type "int"; expected "str"  [arg-type]',
    ),
    (
        'count: int = morvex.tokenize("")',
        "error: Incompatible types in assignment (expression has type"
        ' "list[str]", variable has type "int")  [assignment]',
    ),
    (
        'morvex.Node("a", 1, 2).data = "b"',
        'error: Property "data" defined in "Node" is read-only  [misc]',
    ),
    (
        'morvex.engine(["a"], {"a": 1})',
        'error: Dict entry 0 has incompatible type "str": "int";'
        ' expected "str": "str"  [dict-item]',
    ),
    (
        'morvex.Tree(["a"]).subtree(0)',
        'error: Missing positional argument "i" in call to "subtree" of "Tree"  [call-arg]',
    ),
    (
        'morvex.Tree(["a"]).concat(0, 0)',
        'error: Missing positional argument "sep" in call to "concat" of "Tree"  [call-arg]',
    ),
    (
        "morvex.FatalException",
        'error: Module has no attribute "FatalException"  [attr-defined]',
    ),
    (
        'reveal_type(morvex.Tree(["a"]).get_children(0, 0))',
        'note: Revealed type is "list[morvex.Node]"',
    ),
    (
        'reveal_type(morvex.Tree(leaves=("a",)).data)',
        'note: Revealed type is "list[list[morvex.Node]]"',
    ),
    (
        'reveal_type(morvex.Node(txt="a", i=0, lvl=1).children)',
        'note: Revealed type is "list[int]"',
    ),
    ('reveal_type(Sub(["a"]))', 'note: Revealed type is "misuse.Sub"'),
    ('reveal_type(Sub(["a"]).subtree(0, 0))', 'note: Revealed type is "morvex.Tree"'),
]


@pytest.fixture(scope="module")
def mypy_findings(tmp_path_factory):
    """mypy's findings on all misuses at once, by line number."""
    folder = tmp_path_factory.mktemp("misuse")
    source = HEADER + "".join(code + "\n" for code, _ in MISUSES)
    (folder / "misuse.py").write_text(source, encoding="utf-8")
    result = run_mypy(folder, "--strict", "misuse.py")
    assert result.stderr == ""
    findings = {}
    for line in result.stdout.splitlines():
        match = re.fullmatch(r"misuse\.py:(\d+): (.*)", line)
        assert match, line
        # Older mypy versions spell builtin types with their module name.
        finding = match[2].replace("builtins.", "")
        findings.setdefault(int(match[1]), []).append(finding)
    return findings


@pytest.mark.parametrize(
    ("number", "code", "finding"),
    [(number, code, finding) for number, (code, finding) in enumerate(MISUSES)],
    ids=[code for code, _ in MISUSES],
)
def test_type_checker_sees_precise_types(mypy_findings, number, code, finding):
    line = HEADER.count("\n") + number + 1
    assert mypy_findings.get(line) == [finding]
