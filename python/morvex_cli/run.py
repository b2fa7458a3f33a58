"""One run of the command: every name located and every input checked before the
first text is analysed, the targets committed together at the end."""

from __future__ import annotations

import contextlib
from collections.abc import Sequence
from dataclasses import dataclass

from morvex_cli.analysis import NativeReports, analyse
from morvex_cli.document import DocumentWriter
from morvex_cli.faults import Refused
from morvex_cli.inputs import check_inputs
from morvex_cli.names import shown_name
from morvex_cli.places import STANDARD_NAME, Place, Role, locate, refuse_shared_files
from morvex_cli.progress import Progress
from morvex_cli.rules import load_rules
from morvex_cli.trace_page_target import TracePageTarget
from morvex_cli.transaction import Transaction


@dataclass(frozen=True)
class Request:
    """What the command line asks for."""

    rules: str
    files: Sequence[str]
    output: str = STANDARD_NAME
    trace: str | None = None
    html: str | None = None
    keep_going: bool = False


def _described(role: str, place: Place, standard: str) -> Role:
    if place.spelling == STANDARD_NAME:
        return Role(standard, place)
    return Role(f"the {role} {shown_name(place.spelling)}", place)


def run(request: Request, closed: frozenset[int]) -> list[Refused]:
    """Runs the request and returns the faults of the inputs it left out (with
    `keep_going`; without it, a bad input stops the run before anything is
    written, and the faults of all bad inputs are returned)."""
    rules_place = locate(request.rules, 0)
    input_places = [locate(spelling, 0) for spelling in request.files or [STANDARD_NAME]]
    trace_place = None if request.trace is None else locate(request.trace, 1)
    output_place = locate(request.output, 1)
    html_place = None if request.html is None else locate(request.html, 1)

    inputs = [_described("rules file", rules_place, "standard input")]
    inputs += [_described("input", place, "standard input") for place in input_places]
    targets = [_described("output", output_place, "standard output")]
    if trace_place is not None:
        targets.append(_described("trace", trace_place, "standard output"))
    if html_place is not None:
        targets.append(_described("HTML page", html_place, "standard output"))
    refuse_shared_files(inputs, targets)

    with contextlib.ExitStack() as stack:
        transaction = stack.enter_context(Transaction(closed))
        # The trace first: where both go to one descriptor, its lines come first.
        trace = None if trace_place is None else transaction.open(trace_place)
        output = transaction.open(output_place)
        html = None if html_place is None else transaction.open(html_place)
        rules = load_rules(rules_place, closed)
        texts, bad = check_inputs(input_places, closed)
        if (bad and not request.keep_going) or not texts:
            return bad

        reports = NativeReports()
        stack.callback(reports.close)
        progress = Progress(len(texts))
        stack.callback(progress.close)
        writer = DocumentWriter(output, several=len(input_places) > 1)
        # With an HTML page, the engine's lines pass through it on their way to the trace.
        page = None if html is None else TracePageTarget(html, trace, rules)
        if page is not None:
            stack.callback(page.discard)
        writer.begin()
        for number, text in enumerate(texts, start=1):
            progress.step(number, text.place.spelling)
            content = text.text(closed)
            document = analyse(content, text.name, rules, trace if page is None else page, reports)
            if page is not None:
                page.add_text(content, text.name)
            writer.add(text.place.spelling, document)
        writer.end()
        if page is not None:
            page.write_page()
        progress.close()
        transaction.commit()
    return bad
