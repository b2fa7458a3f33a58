# Types of the morvex_tools._pipeline extension module, for type checkers and editors.
from typing import Final, TypeVar, final

from _typeshed import structseq

__all__ = ["run", "Result", "TextAnalysis", "TextError"]

_G = TypeVar("_G", bound=tuple[int, int, int, str, str])

# (step, first, last, key) of a window that matched.
_Match = tuple[int, int, int, str]

@final
class Result(
    structseq[object], tuple[bytes | None, list[_Match] | None, list[str] | None, int, int]
):
    __match_args__: Final = ("xml", "matches", "tokens", "token_count", "levels")
    @property
    def xml(self) -> bytes | None: ...
    @property
    def matches(self) -> list[_Match] | None: ...
    @property
    def tokens(self) -> list[str] | None: ...
    @property
    def token_count(self) -> int: ...
    @property
    def levels(self) -> int: ...
    @property
    def analysis(self) -> TextAnalysis | None: ...

@final
class TextAnalysis:
    def tokens(self) -> list[str]: ...
    def labels(self) -> list[str | None]: ...
    def groups(self, group_class: type[_G], /) -> list[_G]: ...
    def conll(self) -> bytes: ...
    def jsonl(self, source: str | None, /) -> bytes: ...

class TextError(ValueError):
    offset: int
    reason: str

# `trace` and an int `xml` are file descriptors; `xml` takes a bool otherwise.
def run(
    text: str | bytes | list[str] | tuple[str, ...],
    rules: dict[str, str],
    *,
    trace: int | None = None,
    matches: bool = False,
    tokens: bool = False,
    xml: bool | int = True,
    analysis: bool = False,
) -> Result: ...
