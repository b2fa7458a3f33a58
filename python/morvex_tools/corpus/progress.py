"""The progress bar of a run: files and bytes done, throughput and time left."""

from __future__ import annotations

import functools
import sys
from typing import Any

from morvex_tools.files.standard_streams import StartUp

# `morvex:  40%|████      | 12.3MB/31.1MB [00:01<00:02, 9.80MB/s, 120/300 files]`
BAR_FORMAT = "{l_bar}{bar}| {n_fmt}B/{total_fmt}B [{elapsed}<{remaining}, {rate_fmt}{postfix}]"


@functools.cache
def _bar_class() -> Any:
    # Imported only for a bar that is shown: tqdm takes longer to import than a
    # small text takes to analyse.
    from tqdm import tqdm

    class Bar(tqdm):  # type: ignore[type-arg]
        # No monitor thread: a process with threads should not fork workers.
        monitor_interval = 0

    return Bar


class Progress:
    """One bar on standard error over the bytes of the run's files, with the files
    done beside it; shown only when `shown` is true, by default for several files
    when standard error was a terminal at `start`."""

    def __init__(self, files: int, total_bytes: int, shown: bool | None, start: StartUp) -> None:
        if shown is None:
            shown = files > 1 and start.terminal
        self._files = files
        self._done = 0
        self._bar: Any = None
        if shown:
            self._bar = _bar_class()(
                total=total_bytes,
                unit="B",
                unit_scale=True,
                bar_format=BAR_FORMAT,
                desc="morvex",
                file=sys.stderr,
                dynamic_ncols=True,
                postfix=self._postfix(),
            )

    def _postfix(self) -> str:
        return f"{self._done}/{self._files} files"

    def advance(self, size: int) -> None:
        """One more file done, of `size` bytes."""
        self._done += 1
        if self._bar is not None:
            self._bar.set_postfix_str(self._postfix(), refresh=False)
            self._bar.update(size)

    def close(self) -> None:
        if self._bar is not None:
            self._bar.close()
            self._bar = None
