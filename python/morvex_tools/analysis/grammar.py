"""The grammar check: what a set of rules can and cannot match, read from the rules alone and,
given texts, from what the engine made of them."""

from __future__ import annotations

import json
import math
import os
from collections import Counter
from collections.abc import Iterable, Mapping, Sequence
from dataclasses import asdict, dataclass
from typing import Any

from morvex_tools.analysis.groups import Analysis, TextOrTokens, analyse, read_file
from morvex_tools.conventions import PATTERN_SEPARATOR
from morvex_tools.errors import RulesFileError

# Letters whose English name starts with a vowel sound: "an N", "an ADJ", "a DET".
_AN_LETTERS = set("AEFHILMNORSXaeiou")
# The fixed text of a bounds line, "lower : L ; upper : U ; len : N" and its line feed.
_BOUNDS_LINE_TEXT = len("lower :  ; upper :  ; len : \n")


def load_rules(path: str | os.PathLike[str]) -> list[tuple[str, str]]:
    """The rules of a JSON file as (key, value) pairs in the file's order, every duplicate key
    kept (in a dict the last one wins)."""
    name = os.fsdecode(path)
    data = read_file(path)
    try:
        pairs = json.loads(data.decode("utf-8"), object_pairs_hook=_Pairs)
    except UnicodeDecodeError as error:
        raise RulesFileError(f"{name}: not UTF-8 at byte {error.start}", name) from None
    except json.JSONDecodeError as error:
        raise RulesFileError(
            f"{name}: not JSON: {error.msg} (line {error.lineno}, column {error.colno})", name
        ) from None
    if not isinstance(pairs, _Pairs):
        raise RulesFileError(f"{name}: the rules must be a JSON object", name)
    for key, value in pairs:
        if not isinstance(value, str):
            raise RulesFileError(f"{name}: the rule {key!r} has a value that is not a string", name)
    return list(pairs)


class _Pairs(list[tuple[str, Any]]):
    """A JSON object read as its list of pairs."""


@dataclass(frozen=True)
class GrammarWarning:
    """One thing in the grammar that is likely a mistake. `kind` is one of "dead-pattern",
    "unknown-label", "duplicate-key", "unused-label"; `subject` is the key or label concerned."""

    kind: str
    subject: str
    message: str

    def __str__(self) -> str:
        return self.message


@dataclass(frozen=True)
class PatternInfo:
    """A pattern rule: its key, its name (the rule's value), a one-line reading, and the step-1
    match count over the texts checked (None without texts)."""

    key: str
    name: str
    reading: str
    can_match: bool
    matches: int | None = None


@dataclass(frozen=True)
class TextStats:
    """What the texts checked show: their token count, how many tokens have a label, and the
    most frequent words (tokens with a letter) that have none, most frequent first."""

    texts: int
    tokens: int
    labelled: int
    unlabelled_words: list[tuple[str, int]]

    @property
    def labelled_share(self) -> float:
        return self.labelled / self.tokens if self.tokens else 0.0


@dataclass(frozen=True)
class GrammarReport:
    """The result of `check_grammar`. `widest_window` is the most labels a window holds (one
    fewer than the pieces of the longest key); `window_widths` the widths some pattern can
    match; each position of a level tries up to `windows_per_position` windows, and the engine's
    diagnostic lines take about `trace_bytes_per_token` bytes per token (first step, counting
    every window as tried, for a text of `trace_estimate_tokens` tokens)."""

    widest_window: int
    window_widths: list[int]
    windows_per_position: int
    trace_bytes_per_token: int
    trace_estimate_tokens: int
    patterns: list[PatternInfo]
    warnings: list[GrammarWarning]
    texts: TextStats | None = None

    def to_dict(self) -> dict[str, Any]:
        report = asdict(self)
        report["warnings"] = [asdict(warning) for warning in self.warnings]
        if self.texts is not None:
            report["texts"]["labelled_share"] = self.texts.labelled_share
        return report

    def to_json(self) -> str:
        return json.dumps(self.to_dict(), ensure_ascii=False, indent=2)

    def lines(self) -> list[str]:
        """The report as lines for a reader: the warnings, the readings, then what the texts
        show, with no line feeds."""
        lines = [f"warning: {warning}" for warning in self.warnings]
        lines.append(
            f"widest window: {self.widest_window} labels; each position tries up to "
            f"{self.windows_per_position} windows; about {self.trace_bytes_per_token:,} bytes "
            f"of diagnostic lines per token"
        )
        for pattern in self.patterns:
            count = "" if pattern.matches is None else f"; {pattern.matches:,} at step 1"
            lines.append(f"{pattern.reading}; named {pattern.name}{count}")
        if self.texts is not None:
            stats = self.texts
            lines.append(
                f"{stats.texts:,} text{'' if stats.texts == 1 else 's'}, {stats.tokens:,} tokens, "
                f"{stats.labelled_share:.1%} with a label"
            )
            words = ", ".join(f"{word} {count:,}" for word, count in stats.unlabelled_words)
            words = words or "none"
            lines.append(f"most frequent words without a label: {words}")
        return lines


def check_grammar(
    rules: Mapping[str, str] | Iterable[tuple[str, str]],
    texts: Iterable[TextOrTokens | Analysis] | None = None,
    *,
    top: int = 20,
) -> GrammarReport:
    """Checks a grammar given as (key, value) pairs (duplicates are reported; `load_rules`
    keeps them) or as a mapping. With `texts` (texts, token lists or analyses made with the
    same rules), counts each pattern's step-1 matches and the `top` most frequent words
    without a label."""
    pairs = list(rules.items() if isinstance(rules, Mapping) else rules)
    rule_map = dict(pairs)
    label_rules = {key: value for key, value in rule_map.items() if PATTERN_SEPARATOR not in key}
    patterns = {key: value for key, value in rule_map.items() if PATTERN_SEPARATOR in key}
    longest = max((key.count(PATTERN_SEPARATOR) + 1 for key in patterns), default=1)
    widest = longest - 1

    warnings = _duplicates(pairs)
    widths_matched: set[int] = set()
    can_match: dict[str, bool] = {}
    for key in patterns:
        widths, warning = _pattern_widths(key, set(label_rules.values()), widest)
        widths_matched |= widths
        can_match[key] = bool(widths)
        if warning is not None:
            warnings.append(warning)
    warnings += _unused_labels(label_rules, patterns)

    stats, counts = None, None
    if texts is None:
        # Every token labelled, with a label of the grammar's average length.
        lengths = [len(value.encode()) for value in set(label_rules.values())] or [0]
        label_bytes, estimate_tokens = sum(lengths) / len(lengths), 100_000
    else:
        stats, counts, label_bytes, largest = _text_stats(texts, rule_map, top)
        estimate_tokens = largest or 100_000
    return GrammarReport(
        widest_window=widest,
        window_widths=sorted(widths_matched),
        windows_per_position=widest,
        trace_bytes_per_token=_trace_bytes_per_token(widest, label_bytes, estimate_tokens),
        trace_estimate_tokens=estimate_tokens,
        patterns=[
            PatternInfo(
                key,
                name,
                _reading(key, widest),
                can_match[key],
                None if counts is None else counts[key],
            )
            for key, name in patterns.items()
        ],
        warnings=warnings,
        texts=stats,
    )


def _pattern_widths(
    key: str, label_values: set[str], widest: int
) -> tuple[set[int], GrammarWarning | None]:
    """The window widths that can match a pattern key, and the warning when there is none."""
    label_pieces = {piece for value in label_values for piece in value.split(PATTERN_SEPARATOR)}
    unknown = [
        p for p in dict.fromkeys(key.split(PATTERN_SEPARATOR)) if p and p not in label_pieces
    ]
    widths = _spelling_widths(key, label_values | {""}, widest)
    usable = {width for width in widths if width <= widest}
    if unknown:
        listed = ", ".join(repr(piece) for piece in unknown)
        why = f"no label rule gives {listed}"
        kind = "unknown-label"
    elif not usable:
        why = (
            f"it needs {min(widths)} labels and the widest window holds {widest}"
            if widths
            else "no sequence of labels spells it"
        )
        kind = "dead-pattern"
    else:
        return usable, None
    return usable, GrammarWarning(kind, key, f"pattern {key!r} never matches: {why}")


def _unused_labels(
    label_rules: Mapping[str, str], patterns: Mapping[str, str]
) -> list[GrammarWarning]:
    used_pieces = [key.split(PATTERN_SEPARATOR) for key in patterns]
    warnings = []
    for value in sorted(set(label_rules.values()) - {""}):
        pieces = value.split(PATTERN_SEPARATOR)
        if any(_contains_run(key_pieces, pieces) for key_pieces in used_pieces):
            continue
        givers = sorted(key for key, label in label_rules.items() if label == value)
        shown = ", ".join(repr(key) for key in givers[:3]) + (", ..." if len(givers) > 3 else "")
        warnings.append(
            GrammarWarning(
                "unused-label", value, f"label {value!r} (given to {shown}) is in no pattern"
            )
        )
    return warnings


def _trace_bytes_per_token(widest: int, label_bytes: float, tokens: int) -> int:
    """The first step's lines per token when every window is tried: a bounds line per window,
    with three numbers of about the text's size, and the window's labels joined."""
    digits = len(str(tokens))
    return math.ceil(
        sum(
            _BOUNDS_LINE_TEXT + 3 * digits + width * (label_bytes + 1)
            for width in range(1, widest + 1)
        )
    )


def _duplicates(pairs: Sequence[tuple[str, str]]) -> list[GrammarWarning]:
    seen: dict[str, str] = {}
    warnings = []
    for key, value in pairs:
        if key in seen:
            warnings.append(
                GrammarWarning(
                    "duplicate-key",
                    key,
                    f"key {key!r} is given twice: {value!r} replaces {seen[key]!r}",
                )
            )
        seen[key] = value
    return warnings


def _spelling_widths(key: str, labels: set[str], widest: int) -> set[int]:
    """The numbers of labels whose join can be the key, counting only up to widest + 1 (more
    is as dead as widest + 1). Labels may hold "+" themselves."""
    pieces = key.split(PATTERN_SEPARATOR)
    label_pieces = [label.split(PATTERN_SEPARATOR) for label in labels]
    cap = widest + 1
    # reach[j]: the label counts that spell the first j pieces, as bits.
    reach = [0] * (len(pieces) + 1)
    reach[0] = 1
    for j in range(len(pieces)):
        if not reach[j]:
            continue
        shifted = (reach[j] << 1) & ((1 << (cap + 1)) - 1) | (reach[j] >> cap << cap)
        for spelled in label_pieces:
            if pieces[j : j + len(spelled)] == spelled:
                reach[j + len(spelled)] |= shifted
    return {width for width in range(1, cap + 1) if reach[-1] >> width & 1}


def _contains_run(pieces: list[str], run: list[str]) -> bool:
    return any(pieces[i : i + len(run)] == run for i in range(len(pieces) - len(run) + 1))


def _reading(key: str, widest: int) -> str:
    pieces = key.split(PATTERN_SEPARATOR)
    words = [
        "any token without a label"
        if not piece
        else f"{'an' if piece[0] in _AN_LETTERS else 'a'} {piece}"
        for piece in pieces
    ]
    reading = f"{key}: {', '.join(words)}"
    if not any(pieces) and len(pieces) <= widest:
        reading += f"; at later steps, any {len(pieces)} neighbouring groups"
    return reading


def _text_stats(
    texts: Iterable[TextOrTokens | Analysis], rules: Mapping[str, str], top: int
) -> tuple[TextStats, Counter[str], float, int]:
    counts: Counter[str] = Counter()
    unlabelled: Counter[str] = Counter()
    text_count = tokens = labelled = label_bytes = largest = 0
    for text in texts:
        analysis = text if isinstance(text, Analysis) else analyse(text, rules)
        text_count += 1
        tokens += len(analysis.tokens)
        largest = max(largest, len(analysis.tokens))
        counts.update(group.key for group in analysis.step_groups(1))
        for token, label in zip(analysis.tokens, analysis.labels, strict=True):
            if label:
                labelled += 1
                label_bytes += len(label.encode())
            elif any(character.isalpha() for character in token):
                unlabelled[token] += 1
    frequent = sorted(unlabelled.items(), key=lambda item: (-item[1], item[0]))[:top]
    stats = TextStats(text_count, tokens, labelled, frequent)
    return stats, counts, label_bytes / tokens if tokens else 0.0, largest
