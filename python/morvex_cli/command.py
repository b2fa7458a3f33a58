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
    WriteFailed,
)
from morvex_cli.run import Request, run
from morvex_cli.signals import end_by_signal
from morvex_cli.standard_streams import (
    occupy_closed_standard_descriptors,
    report_line,
    writable_descriptor,
    write_all,
)
from morvex_cli.version import __version__

PROG = "morvex"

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
step of the engine matched. '-' as FILE is standard input, as --output,
--trace or --html standard output; so are /dev/stdin, /dev/stdout and
/dev/fd/N, which are used as they are open. Inputs must be UTF-8 (a leading
byte order mark is ignored) without characters that XML cannot carry.

Every input is opened once and checked before the first text is analysed. No
file is written before the run succeeded: a regular file is replaced by a new
file written in its folder and renamed over it when everything is done (a
symbolic link is followed, and kept), keeping its mode and, for root, its
owner; standard output, a device or a pipe is written in place at the end,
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
  2  the command line or an input cannot be used: a missing or unreadable
     file, a folder, text that is not UTF-8 or holds a character XML cannot
     carry, rules that are not a JSON object of strings, a target the shell's
     '>' could not write or that is also read; with --keep-going, some inputs
     were left out (their faults are listed at the end)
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
    parser.add_argument(
        "-o",
        "--output",
        metavar="FILE",
        default="-",
        help="write the XML to FILE instead of standard output ('-')",
    )
    parser.add_argument(
        "--trace",
        metavar="FILE",
        help="keep the engine's and the export's diagnostic lines in FILE ('-': standard output)",
    )
    parser.add_argument(
        "--html",
        metavar="FILE",
        help="also write the trace as one self-contained HTML page to FILE: tokens, labels "
        "and the windows each engine step matched ('-': standard output)",
    )
    parser.add_argument(
        "--keep-going",
        action="store_true",
        help="analyse the good inputs when some cannot be used, list the others at the end "
        "and exit with status 2",
    )
    parser.add_argument("--version", action="version", version=f"%(prog)s {__version__}")
    return parser


def main(argv: Sequence[str] | None = None) -> int:
    closed = occupy_closed_standard_descriptors()
    try:
        options = build_parser(closed).parse_args(argv)
        request = Request(
            rules=options.rules,
            files=options.files,
            output=options.output,
            trace=options.trace,
            html=options.html,
            keep_going=options.keep_going,
        )
        left_out = run(request, closed)
    except ReaderGone:
        return ReaderGone.status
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
    for left_out_fault in left_out:
        report_line(f"{PROG}: error: {left_out_fault}")
    return Refused.status if left_out else 0
