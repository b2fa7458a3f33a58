"""Records: small values that are equal when their fields are, hashable, shown with
their fields, and never changed once made. They do what frozen dataclasses would;
importing `dataclasses` (and the `inspect` it loads) would cost the command more
than the rest of its start-up."""

from __future__ import annotations


class Record:
    """A value of the fields named by a subclass's `__slots__`, in that order. Its
    `__init__` assigns each field once; assigning one again, or deleting one, raises
    AttributeError, as a frozen dataclass does."""

    __slots__: tuple[str, ...] = ()

    def __setattr__(self, name: str, value: object) -> None:
        if hasattr(self, name):
            raise AttributeError(f"cannot assign to field {name!r}")
        object.__setattr__(self, name, value)

    def __delattr__(self, name: str) -> None:
        raise AttributeError(f"cannot delete field {name!r}")

    def _fields(self) -> tuple[object, ...]:
        return tuple(getattr(self, name) for name in self.__slots__)

    def __eq__(self, other: object) -> bool:
        if other.__class__ is not self.__class__:
            return NotImplemented
        assert isinstance(other, Record)
        return self._fields() == other._fields()

    def __hash__(self) -> int:
        return hash(self._fields())

    def __repr__(self) -> str:
        fields = ", ".join(f"{name}={getattr(self, name)!r}" for name in self.__slots__)
        return f"{type(self).__qualname__}({fields})"
