"""The `morvex` command: French text files in, their chunk traces as XML out. The one
place where the library's exceptions become exit statuses and one-line messages."""

from __future__ import annotations

import os
import signal
import sys
from collections.abc import Callable, Sequence

from morvex_tools.cli.arguments import PROG, UsageError, build_parser
from morvex_tools.errors import MorvexError, ReaderGone, Refused, RunStopped
from morvex_tools.files.places import STANDARD_NAME
from morvex_tools.files.signals import Interrupted
from morvex_tools.files.standard_streams import StartUp, report_line

# The exit statuses of a fault of the run, and of one of the command line, an
# input, the rules or a target (or of inputs left out with --keep-going).
FAILURE_STATUS = 1
USAGE_STATUS = 2

# The command's own process runs no other thread and holds nothing but names when
# it starts its workers: forked, they start at once (a fork server takes a tenth
# of a second more, a fresh interpreter each up to half a second).
START_METHOD = "fork"


def exit_status(error: MorvexError) -> int:
    """The exit status a fault gives."""
    if isinstance(error, RunStopped):
        return exit_status(error.failures[0].error)
    return 2 if isinstance(error, Refused) else 1


# The commands beside the run, by the word that names them first on the command line.
SUBCOMMANDS = {
    "check": "morvex_tools.cli.check",
    "concordance": "morvex_tools.cli.concordance",
}


def main(argv: Sequence[str] | None = None) -> int:
    start = StartUp.of_command()
    arguments = sys.argv[1:] if argv is None else list(argv)
    if arguments and arguments[0] in SUBCOMMANDS:
        import importlib

        home = SUBCOMMANDS[arguments[0]]
        return guarded(lambda: importlib.import_module(home).run(arguments[1:], start))
    return guarded(lambda: run_corpus_command(arguments, start))


def guarded(command: Callable[[], int]) -> int:
    """Runs a command, turning the library's exceptions into one-line messages and
    exit statuses."""
    try:
        return command()
    except UsageError as error:
        report_line(f"{PROG}: error: {error}")
        return USAGE_STATUS
    except ReaderGone as gone:
        return exit_status(gone)
    except RunStopped as stopped:
        for failure in stopped.failures:
            report_line(f"{PROG}: error: {failure.message}")
        return exit_status(stopped)
    except MorvexError as error:
        report_line(f"{PROG}: error: {error}")
        return exit_status(error)
    except Interrupted as interruption:
        return end_by_signal(interruption.signal_number)
    except KeyboardInterrupt:
        return end_by_signal(signal.SIGINT)
    except MemoryError:
        report_line(f"{PROG}: error: out of memory")
        return FAILURE_STATUS


def run_corpus_command(arguments: Sequence[str], start: StartUp) -> int:
    """The run: texts in, XML, traces, pages and chunks out."""
    options = build_parser(start).parse_args(arguments)
    # Imported once the command line is read: --help and --version need none of it.
    from morvex_tools.corpus.plan import Request
    from morvex_tools.corpus.run import run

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
        html_dir=options.html_dir,
        chunks=options.chunks,
        chunks_dir=options.chunks_dir,
        chunks_format=options.chunks_format,
        keep_going=options.keep_going,
        resume=options.resume,
        jobs=options.jobs,
        scheduler=options.scheduler,
        progress=False if options.quiet else None,
        start_method=START_METHOD,
        notify=_quiet if options.quiet else _note,
        glob=options.glob,
    )
    summary = run(request, start)
    for failure in summary.failures:
        report_line(f"{PROG}: error: {failure.message}")
    inputs = summary.files + len(summary.failures) + summary.skipped
    folders = (options.output_dir, options.trace_dir, options.html_dir, options.chunks_dir)
    corpus = inputs > 1 or any(folder is not None for folder in folders)
    if corpus and not options.quiet:
        report_line(f"{PROG}: {summary.line()}")
    return USAGE_STATUS if summary.failures else 0


def _note(line: str) -> None:
    report_line(f"{PROG}: {line}")


def _quiet(line: str) -> None:
    pass


def end_by_signal(signal_number: int) -> int:
    """Ends the process by the signal that stopped it, once its files are cleaned
    up, so that a shell or a script that runs it sees that it was stopped (and a
    shell loop stops on Ctrl-C). Returns the shell's status for it in case the
    signal is blocked."""
    signal.signal(signal_number, signal.SIG_DFL)
    os.kill(os.getpid(), signal_number)
    return 128 + signal_number
