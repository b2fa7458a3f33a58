"""The `morvex` command's entry, on every system."""

import os

import pytest

from morvex_tools import cli


def test_without_posix_the_command_says_so_in_one_line(monkeypatch, capsys):
    monkeypatch.setattr(os, "name", "nt")
    assert cli.main(["--version"]) == 2
    captured = capsys.readouterr()
    assert captured.out == ""
    assert captured.err == (
        "morvex: error: the morvex command needs a POSIX system (Linux, macOS); "
        "the morvex module works here: import morvex\n"
    )


@pytest.mark.skipif(os.name != "posix", reason="the command runs on POSIX systems")
def test_on_posix_the_entry_runs_the_command(capfd):
    with pytest.raises(SystemExit) as ended:
        cli.main(["--version"])
    assert ended.value.code == 0
    assert capfd.readouterr().out.startswith("morvex ")
