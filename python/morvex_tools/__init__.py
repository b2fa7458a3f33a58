"""The library beside the `morvex` module: corpus runs as the `morvex` command makes
them, the trace page of a text, a way to catch the module's diagnostic lines, and the
analysis of texts as data (their groups, a grammar check, a concordance).
Every name is imported when first used: the command, which is part of this package,
takes over Ctrl-C only once this has run, and starts fast."""

from __future__ import annotations

# Not imported from typing, which takes longer to import than the rest of this.
TYPE_CHECKING = False
if TYPE_CHECKING:
    from morvex_tools.analysis.formats import write_conll, write_jsonl
    from morvex_tools.analysis.grammar import (
        GrammarReport,
        GrammarWarning,
        check_grammar,
        load_rules,
    )
    from morvex_tools.analysis.groups import (
        Analysis,
        Group,
        analyse,
        analyse_files,
        analyse_texts,
    )
    from morvex_tools.analysis.keyword_in_context import (
        ConcordanceLine,
        aligned_concordance,
        concordance,
        write_concordance_tsv,
    )
    from morvex_tools.corpus.library import run_corpus
    from morvex_tools.corpus.summary import Summary
    from morvex_tools.errors import (
        FileFault,
        InternalFailure,
        MorvexError,
        ReaderGone,
        Refused,
        RulesFileError,
        RunStopped,
        TextFileError,
        WriteFailed,
    )
    from morvex_tools.trace.diagnostics import diagnostics_into
    from morvex_tools.trace.engine_trace import TraceFormatError
    from morvex_tools.trace.view import TraceView, trace_html, trace_view, write_trace_html
    from morvex_tools.version import __version__

_LAZY = {
    "Analysis": "morvex_tools.analysis.groups",
    "Group": "morvex_tools.analysis.groups",
    "analyse": "morvex_tools.analysis.groups",
    "analyse_files": "morvex_tools.analysis.groups",
    "analyse_texts": "morvex_tools.analysis.groups",
    "ConcordanceLine": "morvex_tools.analysis.keyword_in_context",
    "aligned_concordance": "morvex_tools.analysis.keyword_in_context",
    "concordance": "morvex_tools.analysis.keyword_in_context",
    "write_concordance_tsv": "morvex_tools.analysis.keyword_in_context",
    "GrammarReport": "morvex_tools.analysis.grammar",
    "GrammarWarning": "morvex_tools.analysis.grammar",
    "check_grammar": "morvex_tools.analysis.grammar",
    "load_rules": "morvex_tools.analysis.grammar",
    "write_conll": "morvex_tools.analysis.formats",
    "write_jsonl": "morvex_tools.analysis.formats",
    "FileFault": "morvex_tools.errors",
    "InternalFailure": "morvex_tools.errors",
    "MorvexError": "morvex_tools.errors",
    "ReaderGone": "morvex_tools.errors",
    "Refused": "morvex_tools.errors",
    "RulesFileError": "morvex_tools.errors",
    "RunStopped": "morvex_tools.errors",
    "TextFileError": "morvex_tools.errors",
    "Summary": "morvex_tools.corpus.summary",
    "WriteFailed": "morvex_tools.errors",
    "TraceFormatError": "morvex_tools.trace.engine_trace",
    "TraceView": "morvex_tools.trace.view",
    "__version__": "morvex_tools.version",
    "diagnostics_into": "morvex_tools.trace.diagnostics",
    "run_corpus": "morvex_tools.corpus.library",
    "trace_html": "morvex_tools.trace.view",
    "trace_view": "morvex_tools.trace.view",
    "write_trace_html": "morvex_tools.trace.view",
}

__all__ = [
    "Analysis",
    "ConcordanceLine",
    "FileFault",
    "GrammarReport",
    "GrammarWarning",
    "Group",
    "InternalFailure",
    "MorvexError",
    "ReaderGone",
    "Refused",
    "RulesFileError",
    "RunStopped",
    "Summary",
    "TextFileError",
    "TraceFormatError",
    "TraceView",
    "WriteFailed",
    "__version__",
    "aligned_concordance",
    "analyse",
    "analyse_files",
    "analyse_texts",
    "check_grammar",
    "concordance",
    "diagnostics_into",
    "load_rules",
    "run_corpus",
    "trace_html",
    "trace_view",
    "write_concordance_tsv",
    "write_conll",
    "write_jsonl",
    "write_trace_html",
]

# The subpackages, which the import system binds here as it loads them.
_SUBPACKAGES = (
    "analysis",
    "cli",
    "conventions",
    "corpus",
    "errors",
    "files",
    "records",
    "trace",
    "version",
)


def __getattr__(name: str) -> object:
    home = _LAZY.get(name)
    if home is None:
        raise AttributeError(f"module {__name__!r} has no attribute {name!r}")
    import importlib

    value = getattr(importlib.import_module(home), name)
    globals()[name] = value
    return value


def __dir__() -> list[str]:
    loaded = [name for name in _SUBPACKAGES if name in globals()]
    return sorted([*__all__, *loaded])
