"""The progress bar of a run: files and bytes done, throughput and time left."""

from __future__ import annotations

import functools
import sys

from morvex_tools.files.standard_streams import StartUp

# Not imported from typing, which takes longer to import than the rest of a run's start.
TYPE_CHECKING = False
if TYPE_CHECKING:
    from typing import Any

# `morvex 120/300 files  40%|████      | 12.3MB/31.1MB [00:01<00:02, 9.80MB/s]`. The
# file counts come first: a terminal too narrow for the line cuts it at the end.
BAR_FORMAT = (
    "{desc} {percentage:3.0f}%|{bar}| {n_fmt}B/{total_fmt}B [{elapsed}<{remaining}, {rate_fmt}]"
)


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
                desc=self._counts(),
                file=sys.stderr,
                dynamic_ncols=True,
            )

    def _counts(self) -> str:
        return f"morvex {self._done}/{self._files} files"

    def advance(self, size: int) -> None:
        """One more file done, of `size` bytes."""
        self._done += 1
        if self._bar is not None:
            self._bar.set_description_str(self._counts(), refresh=False)
            self._bar.update(size)

    def close(self) -> None:
        if self._bar is not None:
            self._bar.close()
            self._bar = None
