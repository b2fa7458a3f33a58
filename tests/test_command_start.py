"""What the `morvex` command imports to start: nothing that its run does not use. Each
of these modules costs a run more than the whole of the command's own Python work."""

import json
import subprocess
import sys

import pytest
from cli_support import RULES

# Runs the command with argv, then tells on standard error its exit status and which
# of the modules named in the first argument were loaded.
LOADED = """
import sys
from morvex_tools.cli.command import main
watched, arguments = sys.argv[1].split(","), sys.argv[2:]
try:
    status = main(arguments)
except SystemExit as end:
    status = end.code
print(status, sorted(name for name in watched if name in sys.modules), file=sys.stderr)
"""

NEVER = ["dataclasses", "inspect", "typing", "tqdm", "dask"]


@pytest.fixture(name="files")
def files_fixture(tmp_path):
    rules = tmp_path / "rules.json"
    rules.write_text(json.dumps(RULES), encoding="utf-8")
    text = tmp_path / "one.txt"
    text.write_text("le chat dort\n", encoding="utf-8")
    return rules, text


@pytest.mark.parametrize(
    ("arguments", "watched"),
    [
        (["--version"], [*NEVER, "shutil", "json"]),
        (["--rules", "{rules}", "-o", "{out}.xml", "{text}"], [*NEVER, "shutil"]),
        (["--rules", "{rules}", "-q", "--output-dir", "{out}", "{text}", "{text}"], NEVER),
        (["--rules", "{rules}", "-q", "-j", "2", "--output-dir", "{out}", "{text}"], NEVER),
    ],
)
def test_a_run_imports_none_of_what_it_does_not_use(tmp_path, files, arguments, watched):
    rules, text = files
    names = {"rules": rules, "text": text, "out": tmp_path / "out"}
    argv = [argument.format(**names) for argument in arguments]
    result = subprocess.run(
        [sys.executable, "-c", LOADED, ",".join(watched), *argv],
        capture_output=True,
        timeout=60,
        check=False,
    )
    assert result.stderr == b"0 []\n"
