"""What the engine made of texts, as data: every group found, named by its rule, in CoNLL,
JSON Lines, records or a DataFrame; a check of a grammar; the concordance of a pattern."""

from morvex_tools.analysis.formats import (
    dataframe,
    decode_conll_field,
    encode_conll_field,
    write_conll,
    write_jsonl,
)
from morvex_tools.analysis.grammar import (
    GrammarReport,
    GrammarWarning,
    PatternInfo,
    TextStats,
    check_grammar,
    load_rules,
)
from morvex_tools.analysis.groups import Analysis, Group, analyse, analyse_files, analyse_texts
from morvex_tools.analysis.keyword_in_context import (
    ConcordanceLine,
    aligned_concordance,
    concordance,
    write_concordance_tsv,
)
from morvex_tools.errors import RulesFileError, TextFileError

__all__ = [
    "Analysis",
    "ConcordanceLine",
    "GrammarReport",
    "GrammarWarning",
    "Group",
    "PatternInfo",
    "RulesFileError",
    "TextFileError",
    "TextStats",
    "aligned_concordance",
    "analyse",
    "analyse_files",
    "analyse_texts",
    "check_grammar",
    "concordance",
    "dataframe",
    "decode_conll_field",
    "encode_conll_field",
    "load_rules",
    "write_concordance_tsv",
    "write_conll",
    "write_jsonl",
]
