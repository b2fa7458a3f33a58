"""The command's work over a corpus, for programs and notebooks: the same run as the
`morvex` command's, with the same options, returning a summary instead of an exit
status."""

from __future__ import annotations

import os
from collections.abc import Iterable, Mapping
from typing import Any

from morvex_tools.corpus.plan import Request
from morvex_tools.corpus.pool import end_a_starting_worker
from morvex_tools.corpus.run import run
from morvex_tools.corpus.summary import Summary
from morvex_tools.files.standard_streams import StartUp

PathName = str | os.PathLike[str]


def _name(path: PathName | None) -> str | None:
    return None if path is None else os.fspath(path)


def _file_names(files: Iterable[PathName]) -> list[str]:
    # A str or a path is iterable too, letter by letter or not at all: a
    # pattern or a folder given as `files` would be taken for one-letter names.
    if isinstance(files, (str, bytes, os.PathLike)):
        raise TypeError(
            "run_corpus: files must be a list of file names, not one "
            f"{type(files).__name__} (for a pattern: sorted(glob.glob(...)))"
        )
    return [os.fspath(file) for file in files]


def run_corpus(
    files: Iterable[PathName],
    rules: PathName | Mapping[str, str],
    *,
    output: PathName | None = None,
    output_dir: PathName | None = None,
    trace: PathName | None = None,
    trace_dir: PathName | None = None,
    html: PathName | None = None,
    html_dir: PathName | None = None,
    chunks: PathName | None = None,
    chunks_dir: PathName | None = None,
    chunks_format: str = "conll",
    jobs: int = 1,
    client: Any = None,
    scheduler: str | None = None,
    keep_going: bool = False,
    resume: bool = False,
    progress: bool | None = None,
    glob: str = "*.txt",
) -> Summary:
    """Analyses the UTF-8 text `files` with `rules` (a JSON rules file, or a mapping
    of strings to strings) and writes their XML as `morvex FILE ...` does: into
    one document `output`, or one document per file in `output_dir`
    (`output_dir/NAME.xml`); `trace` or `trace_dir` keep the diagnostic lines,
    and `html` draws them as one page (in this process: with `jobs=1`), or
    `html_dir` as one page per file (`html_dir/NAME.html`, drawn by the workers).
    `chunks` (one file) or `chunks_dir` (`chunks_dir/NAME.conll` or `.jsonl`)
    receive the groups the engine found, as CoNLL columns or JSON Lines
    (`chunks_format` "conll" or "jsonl"), as `write_conll` and `write_jsonl`
    write them.

    `jobs` worker processes analyse the files (0: one per core this process may
    use; 1: this process); a Dask `client`, or the address of a Dask
    `scheduler`, sends them to a cluster instead. `resume` skips the files whose
    document `output_dir` holds already, complete. `progress` shows a bar on
    standard error (None: for several files, when it is a terminal). A folder
    among `files` stands for the files under it whose names match `glob`, at
    any depth, in sorted order; their documents keep its sub-folders.

    Returns a `Summary` (files, bytes, tokens, seconds, failures, skipped). A
    file that cannot be analysed stops the run with `RunStopped`, or, with
    `keep_going`, is listed in the summary's `failures`. A fault of the run as
    a whole raises another `MorvexError`: `Refused` for options, a target or
    rules that cannot be used, `WriteFailed`, `InternalFailure`. Local
    workers come from a fork server, as Python's own process pools may: a
    script that calls this needs the `if __name__ == "__main__":` guard (without
    it, `Refused` says so) and must be a file (not read from standard input). The
    program's signal handlers are left as they are; a KeyboardInterrupt stops
    the workers and leaves no file behind."""
    end_a_starting_worker()
    request = Request(
        rules=rules if isinstance(rules, Mapping) else os.fspath(rules),
        files=_file_names(files),
        output=_name(output),
        trace=_name(trace),
        output_dir=_name(output_dir),
        trace_dir=_name(trace_dir),
        html=_name(html),
        html_dir=_name(html_dir),
        chunks=_name(chunks),
        chunks_dir=_name(chunks_dir),
        chunks_format=chunks_format,
        keep_going=keep_going,
        resume=resume,
        jobs=jobs,
        scheduler=scheduler,
        client=client,
        progress=progress,
        take_signals=False,
        start_method="forkserver",
        glob=glob,
    )
    return run(request, StartUp.of_program())
