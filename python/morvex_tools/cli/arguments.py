"""The `morvex` command's arguments: the options, their help, and a parser that
reports a bad command line in one line and writes its help where the run writes."""

from __future__ import annotations

import argparse
import errno
import os
from collections.abc import Callable, Sequence

from morvex_tools.errors import ReaderGone, WriteFailed
from morvex_tools.files.standard_streams import (
    ALL_OPEN,
    StartUp,
    writable_descriptor,
    write_all,
)

# Not imported from typing, which takes longer to import than the rest of a run's start.
TYPE_CHECKING = False
if TYPE_CHECKING:
    from typing import NoReturn

PROG = "morvex"

STANDARD_OUTPUT = "standard output"

# The width of the formatters that lay nothing out.
_UNMEASURED_WIDTH = 80

DESCRIPTION = """\
Tokenize French texts, run the rule engine over their tokens and write the
trace tree of each text as XML: one document for one input, a <corpus>
document for several, or one document per input in --output-dir.

morvex check --rules FILE [TEXT ...] checks a grammar, and
morvex concordance --rules FILE --pattern NAME TEXT ... lists a pattern's
groups in context: see morvex check --help, morvex concordance --help."""

EPILOG = """\
exit status:
  0  success
  1  a write failed, the reader of a pipe went away (then nothing is shown),
     the engine failed internally, or a worker died twice on an input
  2  the command line, an input, the rules or a target cannot be used; with
     --keep-going, some inputs were left out
  a run stopped by a signal ends by that signal (130 for Ctrl-C in a shell)

Every fault is reported in one line on standard error that names the file;
for an internal failure of the engine, that line also says where its check
failed.
The README tells the whole story: names, folders, workers, Dask, the trace
page, and how a user's files are kept safe."""


class UsageError(Exception):
    """The command line cannot be used; the message says why."""


class Parser(argparse.ArgumentParser):
    """Reports a bad command line as a fault of one line, and writes its help and
    version to standard output as the run writes: a closed or full standard
    output is reported, a pipe whose reader went away is not."""

    def __init__(
        self,
        start: StartUp,
        prog: str = PROG,
        description: str = DESCRIPTION,
        epilog: str = EPILOG,
    ) -> None:
        super().__init__(
            prog=prog,
            description=description,
            epilog=epilog,
            formatter_class=argparse.RawDescriptionHelpFormatter,
        )
        self._start = start

    # argparse makes a formatter for every argument added, only to check its metavar,
    # and each one measures the terminal through shutil, whose import takes longer than
    # building the whole parser: one formatter that lays nothing out serves the checks,
    # and the width is measured only once help is written.
    _measured = False
    _checks: argparse.HelpFormatter | None = None

    def _get_formatter(self) -> argparse.HelpFormatter:
        if self._measured:
            return super()._get_formatter()
        if self._checks is None:
            self._checks = argparse.RawDescriptionHelpFormatter(
                prog=self.prog, width=_UNMEASURED_WIDTH
            )
        return self._checks

    def format_help(self) -> str:
        self._measured = True
        return super().format_help()

    def format_usage(self) -> str:
        self._measured = True
        return super().format_usage()

    def error(self, message: str) -> NoReturn:
        raise UsageError(message)

    def print_help(self, file: object = None) -> None:
        self.write_out(self.format_help())

    def print_usage(self, file: object = None) -> None:
        self.write_out(self.format_usage())

    def write_out(self, message: str) -> None:
        write_standard_output(message, self._start)


def write_standard_output(message: str, start: StartUp) -> None:
    """Writes `message` to standard output, whatever `sys.stdout` is: a closed or full
    standard output is a failed write, a pipe whose reader went away is not."""
    if not writable_descriptor(1, start):
        raise WriteFailed(f"cannot write {STANDARD_OUTPUT}: {os.strerror(errno.EBADF)}")
    try:
        write_all(1, message.encode("utf-8"))
    except BrokenPipeError:
        raise ReaderGone(STANDARD_OUTPUT) from None
    except OSError as error:
        raise WriteFailed(f"cannot write {STANDARD_OUTPUT}: {error.strerror}") from error


class ShowVersion(argparse.Action):
    """--version. The version is looked up only when asked for: reading the
    installed distribution's metadata takes longer than starting the command."""

    def __init__(self, option_strings: Sequence[str], dest: str, **_: object) -> None:
        super().__init__(
            option_strings,
            dest=argparse.SUPPRESS,
            default=argparse.SUPPRESS,
            nargs=0,
            help="show program's version number and exit",
        )

    def __call__(
        self,
        parser: argparse.ArgumentParser,
        namespace: argparse.Namespace,
        values: object,
        option_string: str | None = None,
    ) -> None:
        from morvex_tools.version import __version__

        assert isinstance(parser, Parser)
        parser.write_out(f"{parser.prog} {__version__}\n")
        parser.exit()


def count_of(what: str) -> Callable[[str], int]:
    """An argument type: a whole number of `what`, 0 or more."""

    def count(value: str) -> int:
        try:
            number = int(value)
        except ValueError:
            number = -1
        if number < 0:
            raise argparse.ArgumentTypeError(f"not a number of {what} (0 or more): {value!r}")
        return number

    return count


job_count = count_of("jobs")


def build_parser(start: StartUp = ALL_OPEN) -> Parser:
    parser = Parser(start)
    parser.add_argument(
        "files",
        nargs="*",
        metavar="FILE",
        help="UTF-8 text to analyse; '-' or no FILE reads standard input",
    )
    parser.add_argument(
        "--glob",
        metavar="PATTERN",
        default="*.txt",
        help="a folder given as FILE stands for the files under it, at any depth and in "
        "sorted order, whose names match PATTERN (default: '*.txt'); their documents keep "
        "its sub-folders in --output-dir",
    )
    parser.add_argument(
        "--rules",
        required=True,
        metavar="FILE",
        help="JSON object of rules: label rules (word -> label) and pattern rules "
        "(labels joined by '+' -> name)",
    )
    outputs = parser.add_mutually_exclusive_group()
    outputs.add_argument(
        "-o",
        "--output",
        metavar="FILE",
        help="write the XML to FILE instead of standard output ('-')",
    )
    outputs.add_argument(
        "--output-dir",
        metavar="DIR",
        help="write one document per input, DIR/NAME.xml (NAME: the input's file name "
        "without its last extension)",
    )
    traces = parser.add_mutually_exclusive_group()
    traces.add_argument(
        "--trace",
        metavar="FILE",
        help="keep the engine's and the export's diagnostic lines in FILE ('-': standard "
        "output). Traces are large: about 50 bytes per token for each window width the engine "
        "tries, which is the number of pieces of the longest pattern key less one (150 bytes "
        "per token for keys of up to 4 pieces); without a trace no line is made",
    )
    traces.add_argument(
        "--trace-dir",
        metavar="DIR",
        help="keep each input's diagnostic lines in DIR/NAME.trace",
    )
    pages = parser.add_mutually_exclusive_group()
    pages.add_argument(
        "--html",
        metavar="FILE",
        help="also write the trace as one self-contained HTML page to FILE: tokens, labels "
        "and the windows each engine step matched ('-': standard output); with -j 1",
    )
    pages.add_argument(
        "--html-dir",
        metavar="DIR",
        help="also draw each input's trace as its own HTML page, DIR/NAME.html (drawn by "
        "the workers with -j or --scheduler)",
    )
    chunks = parser.add_mutually_exclusive_group()
    chunks.add_argument(
        "--chunks",
        metavar="FILE",
        help="also write the groups that each text's first step found, named by their rules, "
        "to FILE ('-': standard output)",
    )
    chunks.add_argument(
        "--chunks-dir",
        metavar="DIR",
        help="write each input's groups to DIR/NAME.conll (or NAME.jsonl)",
    )
    parser.add_argument(
        "--chunks-format",
        choices=("conll", "jsonl"),
        default="conll",
        help="CoNLL columns (token, label, IOB2 chunk tag; the default) or JSON Lines (one "
        "record per group of every step)",
    )
    parser.add_argument(
        "--resume",
        action="store_true",
        help="with --output-dir, skip the inputs whose document is there and complete",
    )
    workers = parser.add_mutually_exclusive_group()
    workers.add_argument(
        "-j",
        "--jobs",
        metavar="N",
        type=job_count,
        default=1,
        help="analyse the inputs in N worker processes (0: one per core; default: 1, in "
        "this process)",
    )
    workers.add_argument(
        "--scheduler",
        metavar="ADDRESS",
        help="analyse the inputs on the workers of the Dask cluster whose scheduler is at "
        "ADDRESS (tcp://host:8786)",
    )
    parser.add_argument(
        "--keep-going",
        action="store_true",
        help="analyse the good inputs when some cannot be used, list the others at the end "
        "and exit with status 2",
    )
    parser.add_argument(
        "-q",
        "--quiet",
        action="store_true",
        help="no progress bar and no summary line",
    )
    parser.add_argument("--version", action=ShowVersion)
    return parser
