"""`morvex check`: a grammar read for its likely mistakes, alone or with texts."""

from __future__ import annotations

from collections.abc import Sequence

from morvex_tools.cli.arguments import PROG, Parser, count_of, write_standard_output
from morvex_tools.files.standard_streams import StartUp, report_line

DESCRIPTION = """\
Check a rules file: patterns that can never match (longer than the widest
window, or naming a label no rule gives), keys given twice, labels no pattern
uses, and a reading of each pattern. With texts, also the share of tokens with
a label, each pattern's matches at the first step and the most frequent words
without a label. The report goes to standard output, its warnings to standard
error."""

EPILOG = """\
exit status:
  0  the grammar was checked (with or without warnings)
  1  --strict and some warning, or a write failed
  2  the command line, the rules or a text cannot be used"""

# The exit status of a check that found warnings, with --strict.
WARNINGS_STATUS = 1


def build_parser(start: StartUp) -> Parser:
    parser = Parser(start, f"{PROG} check", DESCRIPTION, EPILOG)
    parser.add_argument("texts", nargs="*", metavar="TEXT", help="UTF-8 text to analyse")
    parser.add_argument("--rules", required=True, metavar="FILE", help="JSON object of rules")
    parser.add_argument(
        "--strict", action="store_true", help="exit with status 1 when there is any warning"
    )
    parser.add_argument(
        "--json", action="store_true", help="write the report as one JSON object, for programs"
    )
    parser.add_argument(
        "--top",
        type=count_of("words"),
        default=20,
        metavar="N",
        help="words without a label listed (20)",
    )
    return parser


def run(arguments: Sequence[str], start: StartUp) -> int:
    options = build_parser(start).parse_args(arguments)
    # The analysis is imported only when asked for.
    from morvex_tools.analysis import analyse_files, check_grammar, load_rules

    rules = load_rules(options.rules)
    texts = analyse_files(options.texts, rules) if options.texts else None
    report = check_grammar(rules, texts, top=options.top)
    for warning in report.warnings:
        report_line(f"{PROG}: warning: {warning.message}")
    if options.json:
        write_standard_output(report.to_json() + "\n", start)
    else:
        lines = report.lines()[len(report.warnings) :]
        write_standard_output("".join(line + "\n" for line in lines), start)
    return WARNINGS_STATUS if options.strict and report.warnings else 0
