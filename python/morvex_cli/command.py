"""The `morvex` command: French text files in, their chunk traces as XML out."""

from __future__ import annotations

import argparse
import errno
import os
import signal
from collections.abc import Sequence
from typing import NoReturn

from morvex_cli.faults import (
    Fault,
    InternalFailure,
    Interrupted,
    ReaderGone,
    Refused,
    RunStopped,
    WriteFailed,
)
from morvex_cli.places import STANDARD_NAME
from morvex_cli.run import Request, run
from morvex_cli.signals import end_by_signal
from morvex_cli.standard_streams import (
    occupy_closed_standard_descriptors,
    report_line,
    writable_descriptor,
    write_all,
)

PROG = "morvex"

# The command's own process runs no other thread and holds nothing but names when
# it starts its workers: forked, they start at once (a fork server takes a tenth
# of a second more, a fresh interpreter each up to half a second).
START_METHOD = "fork"

DESCRIPTION = """\
Tokenize French texts, run the rule engine over their tokens and write the
trace tree of each text as XML.

With one input the output is the XML document of that text, exactly as
Tree.to_xml() returns it, and a final line feed. With several inputs each
text is analysed on its own (no chunk ever spans two texts) and the
documents are gathered in one well-formed document:

  <corpus>
      <text source="FILE">
          <test>...</test>
      </text>
      ...
  </corpus>

In source="FILE" and in messages a file name is shown as it is, except that a
backslash is doubled, a byte that is not UTF-8 is written \\xNN and a control
character \\u{N} (hexadecimal), so that the name can be read back.

The engine and the export print diagnostic lines; they are discarded unless
--trace names a file to keep them in. --html draws them as one self-contained
HTML page: each text's tokens with their labels, and the windows that each
step of the engine matched; it is drawn in the command's own process, so it
goes neither with workers (-j, --scheduler) nor with --trace-dir. '-' as FILE
is standard input, as --output, --trace or --html standard output; so are
/dev/stdin, /dev/stdout and /dev/fd/N, which are used as they are open.
Inputs must be UTF-8 (a leading byte order mark is ignored) without
characters that XML cannot carry.

A corpus. --output-dir DIR writes one document per input instead, DIR/NAME.xml,
where NAME is the input's file name without its last extension ('stdin' for
standard input); --trace-dir DIR keeps each input's diagnostic lines in
DIR/NAME.trace. When inputs share a NAME, the first (in the order given) keeps
it and the others get NAME.2, NAME.3 and so on, skipping any that is the NAME
of another input: the same command line always gives the same names. DIR is
made if it is not there. Each of these files is written to a new file, synced
and renamed into place as soon as its input is done, the trace before the
document, so a document that is there is complete: --resume skips every input
whose document is a regular file ending as every document does ('</test>' and
a line feed), and whose trace is there too with --trace-dir. An interrupted run
thus goes on where it stopped (the rules are not compared).

-j N (--jobs N) analyses the inputs in N worker processes (0: one per core
this process may use); --scheduler ADDRESS sends them to the workers of a Dask
cluster (pip install 'morvex[dask]'), which must see the inputs and outputs
under the same absolute names (shared storage). The largest inputs go first.
Each worker reads and checks its input and writes its outputs itself; the
documents are byte for byte those of -j 1, and the single output keeps the
order of the inputs (the workers write their parts into a private folder
beside the output, or in the temporary folder for standard output: the
current folder with --scheduler). A worker that dies fails only its input,
which is given to another worker once more and then reported.

Every input is opened once. With one job, every input is checked before the
first text is analysed; with workers, each input is checked by the worker
that analyses it (an input that is not a regular file, such as standard
input, is read and checked first, then handed over as a file of the run's
own). Without --keep-going, the first bad input stops the run: pending work
is cancelled, and documents already done in DIR stay (they are complete).
On a terminal, a run over several inputs shows a progress bar (bytes, files,
throughput, time left); a run over several inputs or into DIR ends with one
line on standard error: files, MB, tokens, MB/s and failures (-q hides it).

No file but those in DIR is written before the run succeeded: a regular file
is replaced by a new file written in its folder and renamed over it when
everything is done (a symbolic link is followed, and kept), keeping its mode
and, for root, its owner; standard output, a device or a pipe is written in place at the end,
without truncating it. A run that fails or is stopped by SIGINT, SIGTERM or
SIGHUP leaves every file as it was and no temporary file behind. Refused
before anything is read: a file that is both read and written, one regular
file as two of output, trace and HTML page, standard input named twice, and a
target that the shell's '>' could not write."""

EPILOG = """\
exit status:
  0  success
  1  a write failed (a full device, an I/O error), the reader of a pipe went
     away (then nothing is shown), or the engine failed internally
  1  a worker died twice while analysing an input
  2  the command line or an input cannot be used: a missing or unreadable
     file, a folder, text that is not UTF-8 or holds a character XML cannot
     carry, rules that are not a JSON object of strings, a target the shell's
     '>' could not write or that is also read, a Dask scheduler that cannot be
     reached; with --keep-going, some inputs were left out (their faults are
     listed at the end, whatever they were)
  a run stopped by a signal ends by that signal (130 for Ctrl-C in a shell)

Every fault is reported in one line on standard error that names the file.
MORVEX_BACKTRACE=1 shows the module's own report of an internal failure."""


class Parser(argparse.ArgumentParser):
    """Reports a bad command line as a fault of one line, and writes its help and
    version to standard output as the run writes: a closed or full standard
    output is reported, a pipe whose reader went away is not."""

    def __init__(self, closed: frozenset[int]) -> None:
        super().__init__(
            prog=PROG,
            description=DESCRIPTION,
            epilog=EPILOG,
            formatter_class=argparse.RawDescriptionHelpFormatter,
        )
        self._closed = closed

    def error(self, message: str) -> NoReturn:
        raise Refused(message)

    def _print_message(self, message: str, file: object = None) -> None:
        if not message:
            return
        if not writable_descriptor(1, self._closed):
            raise WriteFailed(f"cannot write standard output: {os.strerror(errno.EBADF)}")
        try:
            write_all(1, message.encode("utf-8"))
        except BrokenPipeError:
            raise ReaderGone() from None
        except OSError as error:
            raise WriteFailed(f"cannot write standard output: {error.strerror}") from None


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
        from morvex_cli.version import __version__

        parser._print_message(f"{parser.prog} {__version__}\n")
        parser.exit()


def _job_count(value: str) -> int:
    try:
        count = int(value)
    except ValueError:
        count = -1
    if count < 0:
        raise argparse.ArgumentTypeError(f"not a number of jobs (0 or more): {value!r}")
    return count


def build_parser(closed: frozenset[int] = frozenset()) -> Parser:
    parser = Parser(closed)
    parser.add_argument(
        "files",
        nargs="*",
        metavar="FILE",
        help="UTF-8 text to analyse; '-' or no FILE reads standard input",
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
        help="write one document per input, DIR/NAME.xml (see above)",
    )
    traces = parser.add_mutually_exclusive_group()
    traces.add_argument(
        "--trace",
        metavar="FILE",
        help="keep the engine's and the export's diagnostic lines in FILE ('-': standard output)",
    )
    traces.add_argument(
        "--trace-dir",
        metavar="DIR",
        help="keep each input's diagnostic lines in DIR/NAME.trace",
    )
    parser.add_argument(
        "--html",
        metavar="FILE",
        help="also write the trace as one self-contained HTML page to FILE: tokens, labels "
        "and the windows each engine step matched ('-': standard output)",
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
        type=_job_count,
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


def main(argv: Sequence[str] | None = None) -> int:
    closed = occupy_closed_standard_descriptors()
    try:
        options = build_parser(closed).parse_args(argv)
        output = options.output
        if output is None and options.output_dir is None:
            output = STANDARD_NAME
        request = Request(
            rules=options.rules,
            files=options.files,
            output=output,
            trace=options.trace,
            output_dir=options.output_dir,
            trace_dir=options.trace_dir,
            html=options.html,
            keep_going=options.keep_going,
            resume=options.resume,
            jobs=options.jobs,
            scheduler=options.scheduler,
            progress=False if options.quiet else None,
            start_method=START_METHOD,
        )
        summary = run(request, closed)
    except ReaderGone:
        return ReaderGone.status
    except RunStopped as stopped:
        for failure in stopped.failures:
            report_line(f"{PROG}: error: {failure.message}")
        return stopped.status
    except Fault as fault:
        report_line(f"{PROG}: error: {fault}")
        return fault.status
    except Interrupted as interruption:
        return end_by_signal(interruption.signal_number)
    except KeyboardInterrupt:
        return end_by_signal(signal.SIGINT)
    except MemoryError:
        report_line(f"{PROG}: error: out of memory")
        return InternalFailure.status
    for failure in summary.failures:
        report_line(f"{PROG}: error: {failure.message}")
    corpus = len(options.files) > 1 or options.output_dir or options.trace_dir
    if corpus and not options.quiet:
        report_line(f"{PROG}: {summary.line()}")
    return Refused.status if summary.failures else 0
