"""`morvex concordance`: each first-step group of a pattern with the tokens around it."""

from __future__ import annotations

import os
from collections.abc import Sequence

from morvex_tools.cli.arguments import PROG, Parser, count_of, job_count, write_standard_output
from morvex_tools.files.standard_streams import StartUp

DESCRIPTION = """\
List every group that the engine's first step found for a pattern, named by
its rule (GN) or its key (DET+N), with the tokens on each side: tab-separated
columns (source, first, last, key, name, left, group, right) with a header
line, or aligned on the group when standard output is a terminal."""

EPILOG = """\
exit status:
  0  success
  1  a write failed, or a worker process failed
  2  the command line, the rules or a text cannot be used"""

# Local workers start as the run's do: forked, from a process that runs no other thread.
START_METHOD = "fork"


def build_parser(start: StartUp) -> Parser:
    parser = Parser(start, f"{PROG} concordance", DESCRIPTION, EPILOG)
    parser.add_argument("texts", nargs="+", metavar="TEXT", help="UTF-8 text to analyse")
    parser.add_argument("--rules", required=True, metavar="FILE", help="JSON object of rules")
    parser.add_argument(
        "--pattern",
        required=True,
        action="append",
        metavar="NAME|KEY",
        help="a pattern rule's name or key; repeat for several",
    )
    parser.add_argument(
        "--width", type=count_of("tokens"), default=5, metavar="N", help="tokens on each side (5)"
    )
    parser.add_argument(
        "-j",
        "--jobs",
        metavar="N",
        type=job_count,
        default=1,
        help="analyse the texts in N worker processes (0: one per core; default: 1)",
    )
    return parser


def run(arguments: Sequence[str], start: StartUp) -> int:
    options = build_parser(start).parse_args(arguments)
    # The analysis is imported only when asked for.
    from morvex_tools.analysis import aligned_concordance, load_rules
    from morvex_tools.analysis.keyword_in_context import concordance_of_files, tsv_lines

    rules = load_rules(options.rules)
    lines = concordance_of_files(
        options.texts,
        rules,
        options.pattern,
        width=options.width,
        jobs=options.jobs,
        start_method=START_METHOD,
    )
    if os.isatty(1):
        write_standard_output("".join(line + "\n" for line in aligned_concordance(lines)), start)
    else:
        for line in tsv_lines(lines):
            write_standard_output(line, start)
    return 0
