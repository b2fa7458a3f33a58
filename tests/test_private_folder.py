"""The run's private folder, where workers write their parts of the run's own output
and trace: removed only while no task makes a name in it, and closed to tasks after."""

import fcntl
import os
import threading
import time

import pytest

from morvex_tools.corpus.parts import remove_private_folder, writing_into
from morvex_tools.errors import WriteFailed

OVER = "cannot write the parts of a.txt: the run they belong to is over"


def test_the_folder_is_removed_after_the_commit_under_way(tmp_path):
    folder = tmp_path / ".morvex-run"
    folder.mkdir()
    with writing_into(str(folder), "a.txt"):
        remover = threading.Thread(target=remove_private_folder, args=(str(folder),))
        remover.start()
        time.sleep(0.3)
        assert remover.is_alive()
        (folder / "0.xml").write_bytes(b"a part, named at the commit")
    remover.join(timeout=10)
    assert not remover.is_alive() and not folder.exists()
    with pytest.raises(WriteFailed, match=f"^{OVER}$"), writing_into(str(folder), "a.txt"):
        pytest.fail("a task wrote into the folder of a run that is over")


def test_a_task_that_waited_for_a_removed_folder_writes_nothing(tmp_path):
    folder = tmp_path / ".morvex-run"
    folder.mkdir()
    errors = []

    def task():
        try:
            with writing_into(str(folder), "a.txt"):
                (folder / "0.xml").write_bytes(b"too late")
        except (WriteFailed, OSError) as error:
            errors.append(str(error))

    held = os.open(folder, os.O_RDONLY | os.O_DIRECTORY)
    try:
        fcntl.flock(held, fcntl.LOCK_EX)
        waiting = threading.Thread(target=task)
        waiting.start()
        time.sleep(0.3)
        os.rmdir(folder)
    finally:
        os.close(held)
    waiting.join(timeout=10)
    assert (errors, folder.exists()) == ([OVER], False)
