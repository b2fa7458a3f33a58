"""What a run is asked to do and where it reads and writes: every name located, the
files of each input in the output folders named, and a run that would lose data
refused, all before anything is read."""

from __future__ import annotations

import os
import stat
from collections.abc import Callable, Mapping, Sequence

from morvex_tools.corpus.folder_inputs import DEFAULT_PATTERN, expand_folders
from morvex_tools.corpus.output_names import (
    CHUNKS_SUFFIXES,
    DOCUMENT_SUFFIX,
    PAGE_SUFFIX,
    TRACE_SUFFIX,
    unique,
)
from morvex_tools.errors import Refused
from morvex_tools.files.inputs import input_name
from morvex_tools.files.places import (
    STANDARD_NAME,
    Place,
    Role,
    locate,
    locate_made_name,
    refuse_shared_files,
)
from morvex_tools.files.shown_names import shown_name
from morvex_tools.records import Record

# Not imported from typing, which takes longer to import than the rest of a run's start.
TYPE_CHECKING = False
if TYPE_CHECKING:
    from typing import Any

# How every document the command writes ends: the export's closing tag and a line feed.
DOCUMENT_END = b"</test>\n"


def _quiet(note: str) -> None:
    pass


class Request(Record):
    """What a run is asked to do: the command line's options, or the arguments of
    `run_corpus`. `output` is None when the documents go to `output_dir`; `jobs`
    0 means every core the process may use; `client` is a Dask client, or
    `scheduler` the address of one's scheduler; `progress` None shows the bar
    when standard error is a terminal; `take_signals` is false for a program
    that keeps its own signal handlers; `start_method` starts local workers;
    `notify` is told, in one line, how the run adapts what was asked (fewer
    workers than asked for); a folder among `files` stands for the files under
    it whose names match `glob`. `chunks` or `chunks_dir` receive the groups
    each text's first step found, in `chunks_format` (one of `CHUNKS_SUFFIXES`)."""

    __slots__ = (
        "rules",
        "files",
        "output",
        "trace",
        "output_dir",
        "trace_dir",
        "html",
        "html_dir",
        "chunks",
        "chunks_dir",
        "chunks_format",
        "keep_going",
        "resume",
        "jobs",
        "scheduler",
        "client",
        "progress",
        "take_signals",
        "start_method",
        "glob",
        "notify",
    )
    rules: str | Mapping[str, str]
    files: Sequence[str]
    output: str | None
    trace: str | None
    output_dir: str | None
    trace_dir: str | None
    html: str | None
    html_dir: str | None
    chunks: str | None
    chunks_dir: str | None
    chunks_format: str
    keep_going: bool
    resume: bool
    jobs: int
    scheduler: str | None
    client: Any
    progress: bool | None
    take_signals: bool
    start_method: str
    glob: str
    notify: Callable[[str], None]

    def __init__(
        self,
        rules: str | Mapping[str, str],
        files: Sequence[str],
        output: str | None = STANDARD_NAME,
        trace: str | None = None,
        output_dir: str | None = None,
        trace_dir: str | None = None,
        html: str | None = None,
        html_dir: str | None = None,
        chunks: str | None = None,
        chunks_dir: str | None = None,
        chunks_format: str = "conll",
        keep_going: bool = False,
        resume: bool = False,
        jobs: int = 1,
        scheduler: str | None = None,
        client: Any = None,
        progress: bool | None = None,
        take_signals: bool = True,
        start_method: str = "forkserver",
        glob: str = DEFAULT_PATTERN,
        notify: Callable[[str], None] = _quiet,
    ) -> None:
        self.rules = rules
        self.files = files
        self.output = output
        self.trace = trace
        self.output_dir = output_dir
        self.trace_dir = trace_dir
        self.html = html
        self.html_dir = html_dir
        self.chunks = chunks
        self.chunks_dir = chunks_dir
        self.chunks_format = chunks_format
        self.keep_going = keep_going
        self.resume = resume
        self.jobs = jobs
        self.scheduler = scheduler
        self.client = client
        self.progress = progress
        self.take_signals = take_signals
        self.start_method = start_method
        self.glob = glob
        self.notify = notify

    @property
    def distributed(self) -> bool:
        return self.client is not None or self.scheduler is not None

    @property
    def in_process(self) -> bool:
        return self.jobs == 1 and not self.distributed


class PlannedInput(Record):
    """One input of a run: its number (its place among the inputs given), where it
    is, and the files the run writes for it in the output folders (None without):
    its document, its trace and its trace page."""

    __slots__ = ("number", "place", "document", "trace", "page", "chunks")
    number: int
    place: Place
    document: str | None
    trace: str | None
    page: str | None
    chunks: str | None

    def __init__(
        self,
        number: int,
        place: Place,
        document: str | None,
        trace: str | None,
        page: str | None = None,
        chunks: str | None = None,
    ) -> None:
        self.number = number
        self.place = place
        self.document = document
        self.trace = trace
        self.page = page
        self.chunks = chunks

    @property
    def name(self) -> str:
        """How messages call the input."""
        return input_name(self.place.spelling)


class Plan(Record):
    """The places of a run: the rules file (None for rules given as a mapping), the
    inputs, and the run's own output, trace, HTML page and chunks (None when there
    is none, or when the documents, traces and chunks go to folders)."""

    __slots__ = (
        "rules",
        "inputs",
        "output",
        "trace",
        "html",
        "chunks",
        "output_dir",
        "trace_dir",
        "chunks_dir",
        "html_dir",
    )
    rules: Place | None
    inputs: tuple[PlannedInput, ...]
    output: Place | None
    trace: Place | None
    html: Place | None
    chunks: Place | None
    output_dir: str | None
    trace_dir: str | None
    chunks_dir: str | None
    html_dir: str | None

    def __init__(
        self,
        rules: Place | None,
        inputs: tuple[PlannedInput, ...],
        output: Place | None,
        trace: Place | None,
        html: Place | None,
        chunks: Place | None,
        output_dir: str | None,
        trace_dir: str | None,
        chunks_dir: str | None,
        html_dir: str | None = None,
    ) -> None:
        self.rules = rules
        self.inputs = inputs
        self.output = output
        self.trace = trace
        self.html = html
        self.chunks = chunks
        self.output_dir = output_dir
        self.trace_dir = trace_dir
        self.chunks_dir = chunks_dir
        self.html_dir = html_dir

    @property
    def wrapped(self) -> bool:
        """True when the documents of several inputs go into one corpus document."""
        return self.output_dir is None and len(self.inputs) > 1

    def to_do(self, resume: bool) -> tuple[list[PlannedInput], int]:
        """The inputs to analyse, and how many are skipped as done before."""
        if not resume:
            return list(self.inputs), 0
        todo = [
            planned
            for planned in self.inputs
            if planned.document is None
            or not done_before(planned.document, planned.trace, planned.page, planned.chunks)
        ]
        return todo, len(self.inputs) - len(todo)


def _described(role: str, place: Place, standard: str) -> Role:
    if place.spelling == STANDARD_NAME:
        return Role(standard, place)
    return Role(f"the {role} {shown_name(place.spelling)}", place)


def _in_folder(folder: str | None, names: list[str], suffix: str) -> list[str | None]:
    if folder is None:
        return [None] * len(names)
    return [os.path.join(folder, name + suffix) for name in names]


def refuse_bad_request(request: Request) -> None:
    """Refuses options that cannot go together."""
    if request.output is None and request.output_dir is None:
        raise Refused("give an output or an output folder")
    if request.output is not None and request.output_dir is not None:
        raise Refused("give an output or an output folder, not both")
    if request.trace is not None and request.trace_dir is not None:
        raise Refused("give a trace or a trace folder, not both")
    if request.resume and request.output_dir is None:
        raise Refused("resuming needs an output folder (--output-dir)")
    if request.jobs < 0:
        raise Refused(f"the number of jobs must be 0 (every core) or more, not {request.jobs}")
    if request.html is not None and request.html_dir is not None:
        raise Refused("give an HTML page or an HTML folder, not both")
    if request.html is not None and not request.in_process:
        raise Refused(
            "one HTML page for all texts is drawn in the command's own process: with "
            "workers, --html-dir DIR draws one page per text"
        )
    if request.html is not None and request.trace_dir is not None:
        raise Refused(
            "the HTML page goes with one trace: with a trace folder, --html-dir DIR draws "
            "one page per text"
        )
    if request.chunks is not None and request.chunks_dir is not None:
        raise Refused("give a chunks file or a chunks folder, not both")
    if request.resume and request.chunks is not None:
        # The file would be replaced by the chunks of the inputs redone alone.
        raise Refused(
            "resuming keeps the chunks of each input: give a chunks folder (--chunks-dir)"
        )
    if request.chunks_format not in CHUNKS_SUFFIXES:
        formats = " or ".join(CHUNKS_SUFFIXES)
        raise Refused(f"the chunks format must be {formats}, not {request.chunks_format!r}")


def make_plan(request: Request) -> Plan:
    """The plan of a request that `refuse_bad_request` let through."""
    rules = request.rules
    rules_place = None if isinstance(rules, Mapping) else locate(rules, 0)
    inputs_given = expand_folders(list(request.files) or [STANDARD_NAME], request.glob)
    spellings = [given.spelling for given in inputs_given]
    input_places = [locate(spelling, 0) for spelling in spellings]
    output_place = None if request.output is None else locate(request.output, 1)
    trace_place = None if request.trace is None else locate(request.trace, 1)
    html_place = None if request.html is None else locate(request.html, 1)
    chunks_place = None if request.chunks is None else locate(request.chunks, 1)
    folders = (request.output_dir, request.trace_dir, request.html_dir, request.chunks_dir)
    in_folders = any(folder is not None for folder in folders)
    names = unique([given.own_name for given in inputs_given]) if in_folders else []
    names = names or [""] * len(spellings)
    documents = _in_folder(request.output_dir, names, DOCUMENT_SUFFIX)
    traces = _in_folder(request.trace_dir, names, TRACE_SUFFIX)
    pages = _in_folder(request.html_dir, names, PAGE_SUFFIX)
    chunk_files = _in_folder(request.chunks_dir, names, CHUNKS_SUFFIXES[request.chunks_format])
    planned = tuple(
        PlannedInput(number, place, document, trace, page, chunks)
        for number, (place, document, trace, page, chunks) in enumerate(
            zip(input_places, documents, traces, pages, chunk_files, strict=True)
        )
    )

    inputs = (
        [] if rules_place is None else [_described("rules file", rules_place, "standard input")]
    )
    inputs += [_described("input", place, "standard input") for place in input_places]
    targets = []
    if output_place is not None:
        targets.append(_described("output", output_place, "standard output"))
    if trace_place is not None:
        targets.append(_described("trace", trace_place, "standard output"))
    if html_place is not None:
        targets.append(_described("HTML page", html_place, "standard output"))
    if chunks_place is not None:
        targets.append(_described("chunks file", chunks_place, "standard output"))
    for role, paths in (
        ("trace", traces),
        ("chunks file", chunk_files),
        ("document", documents),
        ("HTML page", pages),
    ):
        targets += [
            _described(role, locate_made_name(path), "") for path in paths if path is not None
        ]
    refuse_shared_files(inputs, targets)
    return Plan(
        rules_place,
        planned,
        output_place,
        trace_place,
        html_place,
        chunks_place,
        request.output_dir,
        request.trace_dir,
        request.chunks_dir,
        request.html_dir,
    )


def _regular_file(path: str) -> bool:
    # Not through a link: the command never makes one in an output folder.
    try:
        return stat.S_ISREG(os.lstat(path).st_mode)
    except OSError:
        return False


def _regular_file_ending(path: str, ending: bytes) -> bool:
    if not _regular_file(path):
        return False
    try:
        with open(os.open(path, os.O_RDONLY | os.O_NOFOLLOW | os.O_CLOEXEC), "rb") as file:
            size = file.seek(0, os.SEEK_END)
            if size < len(ending):
                return False
            file.seek(size - len(ending))
            return file.read() == ending
    except OSError:
        return False


def done_before(
    document: str, trace: str | None, page: str | None = None, chunks: str | None = None
) -> bool:
    """True when an earlier run wrote the input's document, and its trace, page and
    chunks when the run keeps them. A document is put in place whole (written to a
    new file, synced, then renamed over its name, its trace and chunks renamed
    before it), so one that is there is complete; to be sure it is one of the
    command's, it must be a regular file that ends as every document does."""
    if not _regular_file_ending(document, DOCUMENT_END):
        return False
    return all(path is None or _regular_file(path) for path in (trace, page, chunks))
