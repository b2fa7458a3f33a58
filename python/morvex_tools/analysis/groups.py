"""The analysis of one text: its tokens, their labels and every group the engine found."""

from __future__ import annotations

import os
from collections.abc import Iterable, Iterator, Mapping, Sequence
from os import PathLike
from typing import Any, NamedTuple

from morvex_tools import _pipeline
from morvex_tools.analysis.engine_run import EngineRun, run_engine, run_natively
from morvex_tools.errors import Refused, TextFileError
from morvex_tools.trace.engine_trace import split_rules

Rules = Mapping[str, str] | Iterable[tuple[str, str]]
TextOrTokens = str | bytes | Sequence[str]


class Group(NamedTuple):
    """A window that matched: in `step` (from 1), the nodes `first` to `last` (inclusive) of the
    level that step scanned (the tokens for step 1), whose labels joined with "+" are the
    pattern `key`; `name` is that pattern rule's value. A named tuple: an analysis holds a
    great many."""

    step: int
    first: int
    last: int
    key: str
    name: str


class Analysis:
    """What the engine made of one text. `labels[i]` is the value of the label rule whose key is
    `tokens[i]`, or None. `groups` holds every step's groups, step by step and in text order
    within a step; `steps` counts the steps the engine ran, the last of which may have found
    nothing. `source` names the text, when it came from a file or was given a name.

    An analysis that `analyse` made of a text keeps the run native: its `tokens`, `labels` and
    `groups` are each made into Python objects when first read, and its CoNLL and JSON Lines
    are formatted natively without them."""

    __slots__ = ("_tokens", "_labels", "_groups", "_native", "_spans", "_steps", "_source")

    def __init__(
        self,
        tokens: Sequence[str],
        labels: Sequence[str | None],
        groups: Sequence[Group],
        steps: int,
        source: str | None = None,
    ) -> None:
        self._tokens: tuple[str, ...] | None = tuple(tokens)
        self._labels: tuple[str | None, ...] | None = tuple(labels)
        self._groups: tuple[Group, ...] | None = tuple(groups)
        self._native: _pipeline.TextAnalysis | None = None
        # The token spans of each step's groups, made when first asked for.
        self._spans: dict[int, list[tuple[int, int]]] = {}
        self._steps = steps
        self._source = source

    @classmethod
    def _of_native(
        cls, native: _pipeline.TextAnalysis, steps: int, source: str | None = None
    ) -> Analysis:
        """The analysis of one run kept native by the pipeline module."""
        analysis = cls((), (), (), steps, source)
        analysis._tokens = analysis._labels = analysis._groups = None
        analysis._native = native
        return analysis

    @property
    def steps(self) -> int:
        return self._steps

    @property
    def source(self) -> str | None:
        return self._source

    @property
    def tokens(self) -> tuple[str, ...]:
        if self._tokens is None:
            assert self._native is not None
            self._tokens = tuple(self._native.tokens())
        return self._tokens

    @property
    def labels(self) -> tuple[str | None, ...]:
        if self._labels is None:
            assert self._native is not None
            self._labels = tuple(self._native.labels())
        return self._labels

    @property
    def groups(self) -> tuple[Group, ...]:
        if self._groups is None:
            assert self._native is not None
            self._groups = tuple(self._native.groups(Group))
        return self._groups

    def __reduce__(self) -> tuple[type[Analysis], tuple[Any, ...]]:
        # The native run stays behind: a copy or a pickle holds its objects.
        return (Analysis, (self.tokens, self.labels, self.groups, self.steps, self.source))

    def __repr__(self) -> str:
        return (
            f"Analysis(tokens={self.tokens!r}, labels={self.labels!r}, groups={self.groups!r}, "
            f"steps={self.steps!r}, source={self.source!r})"
        )

    def step_groups(self, step: int = 1) -> tuple[Group, ...]:
        """The groups of one step, in text order."""
        return tuple(group for group in self.groups if group.step == step)

    def token_span(self, group: Group) -> tuple[int, int]:
        """The first and last token a group stands for. A node of a later level stands for the
        tokens of the group that made it, so a group of step 2 covering nodes 0 to 1 spans from
        the first token of step 1's group 0 to the last of its group 1, and the tokens between."""
        if group.step == 1:
            return group.first, group.last
        below = self._step_spans(group.step - 1)
        return below[group.first][0], below[group.last][1]

    def _step_spans(self, step: int) -> list[tuple[int, int]]:
        if step not in self._spans:
            self._spans[step] = [self.token_span(group) for group in self.step_groups(step)]
        return self._spans[step]

    def chunk_tags(self) -> list[str]:
        """The IOB2 tag of each token from step 1's groups: `B-NAME` on a group's first token,
        `I-NAME` on the others, `O` outside every group (the name as the rule gives it)."""
        tags = ["O"] * len(self.tokens)
        for group in self.step_groups(1):
            tags[group.first] = f"B-{group.name}"
            for position in range(group.first + 1, group.last + 1):
                tags[position] = f"I-{group.name}"
        return tags

    def records(self) -> list[dict[str, Any]]:
        """One dict per group, in the order of `groups`; see `group_record`."""
        return [self.group_record(group) for group in self.groups]

    def group_record(self, group: Group) -> dict[str, Any]:
        """A group as a dict: `source`, `step`, `first`, `last`, `key`, `name`, the tokens it
        stands for (`token_first`, `token_last`) and, for a group of step 1, its `words` joined
        by spaces (None for later steps, whose groups can span the whole text)."""
        token_first, token_last = self.token_span(group)
        words = " ".join(self.tokens[group.first : group.last + 1]) if group.step == 1 else None
        return {
            "source": self.source,
            "step": group.step,
            "first": group.first,
            "last": group.last,
            "key": group.key,
            "name": group.name,
            "token_first": token_first,
            "token_last": token_last,
            "words": words,
        }

    def token_records(self) -> list[dict[str, Any]]:
        """One dict per token: `source`, `position`, `token`, `label` (or None) and `chunk`, its
        IOB2 tag from step 1."""
        return [
            {"source": self.source, "position": i, "token": token, "label": label, "chunk": tag}
            for i, (token, label, tag) in enumerate(
                zip(self.tokens, self.labels, self.chunk_tags(), strict=True)
            )
        ]

    def to_conll(self) -> str:
        return self.conll_bytes().decode("utf-8")

    def to_jsonl(self) -> str:
        return self.jsonl_bytes().decode("utf-8")

    def conll_bytes(self) -> bytes:
        """The CoNLL lines of `to_conll` as UTF-8."""
        if self._native is not None:
            return self._native.conll()
        from morvex_tools.analysis.formats import conll_lines

        return "".join(conll_lines(self)).encode("utf-8")

    def jsonl_bytes(self) -> bytes:
        """The JSON Lines of `to_jsonl` as UTF-8."""
        if self._native is not None:
            return self._native.jsonl(self.source)
        from morvex_tools.analysis.formats import jsonl_lines

        return "".join(jsonl_lines(self)).encode("utf-8")

    def to_dataframe(self, of: str = "groups") -> Any:
        """A pandas DataFrame of the group records (`of="groups"`) or of the token records
        (`of="tokens"`). Needs pandas, which is imported only here."""
        from morvex_tools.analysis.formats import dataframe

        return dataframe([self], of)


def analyse(text_or_tokens: TextOrTokens, rules: Rules, *, source: str | None = None) -> Analysis:
    """Runs the engine over a text (a str, or UTF-8 bytes, which are tokenized) or over a
    sequence of tokens, with `rules` (a mapping of str to str, or (key, value) pairs, of which
    the last of a key wins as in a JSON object), and returns its analysis. Prints nothing."""
    if isinstance(text_or_tokens, bytes):
        text_or_tokens = text_or_tokens.decode("utf-8")
    rule_map = dict(rules.items() if isinstance(rules, Mapping) else rules)
    if isinstance(text_or_tokens, str):
        result = run_natively(text_or_tokens, rule_map)
        if result is not None:
            assert result.analysis is not None
            # The tree's levels: the tokens' and one per step.
            return Analysis._of_native(result.analysis, result.levels - 1, source)
    return analysis_of_run(run_engine(text_or_tokens, rule_map), rule_map, source)


def analysis_of_run(run: EngineRun, rules: Mapping[str, str], source: str | None) -> Analysis:
    """The analysis that one run of the engine with `rules` gives."""
    label_rules, _ = split_rules(rules)
    make = Group._make
    groups = tuple([make((*match, rules[match[3]])) for match in run.matches])
    return Analysis(
        tokens=tuple(run.tokens),
        labels=tuple(map(label_rules.get, run.tokens)),
        groups=groups,
        steps=run.steps,
        source=source,
    )


def analyse_texts(
    texts: Iterable[TextOrTokens], rules: Rules, *, sources: Iterable[str] | None = None
) -> Iterator[Analysis]:
    """Analyses several texts one by one, lazily, so that only one text's analysis needs to be
    held at a time; `sources` names them, in order."""
    rule_map = dict(rules.items() if isinstance(rules, Mapping) else rules)
    if sources is None:
        for text in texts:
            yield analyse(text, rule_map)
    else:
        for text, source in zip(texts, sources, strict=True):
            yield analyse(text, rule_map, source=source)


def analyse_files(paths: Iterable[str | PathLike[str]], rules: Rules) -> Iterator[Analysis]:
    """Analyses UTF-8 text files one by one, each named by its path. A file that cannot be read
    raises `Refused`, one that is not UTF-8 `TextFileError`; both name it."""
    rule_map = dict(rules.items() if isinstance(rules, Mapping) else rules)
    for path in paths:
        name = os.fsdecode(path)
        try:
            text = read_file(path).decode("utf-8")
        except UnicodeDecodeError as error:
            raise TextFileError(f"{name}: not UTF-8 at byte {error.start}", name) from None
        yield analyse(text, rule_map, source=name)


def read_file(path: str | PathLike[str]) -> bytes:
    """A file's bytes; a file that cannot be read raises `Refused` naming it, with the system's
    error as its cause."""
    name = os.fsdecode(path)
    try:
        with open(path, "rb") as file:
            return file.read()
    except OSError as error:
        raise Refused(f"cannot read {name}: {error.strerror}", name) from error
