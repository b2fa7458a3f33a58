"""The library's records: values equal by their fields, hashable, shown with their
fields, never changed once made, and sent whole to worker processes."""

import pickle

import pytest

from morvex_tools import FileFault, Refused, Summary
from morvex_tools.corpus.tasks import FileResult, FileTask
from morvex_tools.files.places import Place, Role

FAULT = FileFault("a.txt", Refused("a.txt: not valid UTF-8", "a.txt"))


def task(path="/texts/a.txt", page="a.html"):
    return FileTask(3, path, "a.txt", "a.txt", 12, "/out/a.xml", None, False, page=page)


@pytest.mark.parametrize(
    ("record", "same", "other"),
    [
        (Summary(2, 10, 4, 0.5), Summary(2, 10, 4, 0.5, (), 0), Summary(2, 10, 4, 0.5, skipped=1)),
        (FileResult(1, 5, 2), FileResult(1, 5, 2, None), FileResult(2, 5, 2)),
        (Place("-", 0, None, ""), Place("-", 0, None, "", None, True), Place("-", 1, None, "")),
        (task(), task(), task(page=None)),
        (task(), task(), task("/texts/b.txt")),
    ],
)
def test_records_are_equal_by_their_fields(record, same, other):
    assert record is not same
    assert record == same and hash(record) == hash(same)
    assert record != other


def test_a_record_of_another_class_with_the_same_fields_differs():
    place = Place("-", 0, None, "")
    assert FileFault("a", place) != Role("a", place)
    assert FileResult(1) != (1, 0, 0, None)


def test_the_repr_names_the_class_and_every_field_in_order():
    assert repr(Summary(1, 2, 3, 0.25, (FAULT,))) == (
        f"Summary(files=1, bytes=2, tokens=3, seconds=0.25, failures=({FAULT!r},), skipped=0)"
    )
    assert repr(FAULT) == "FileFault(file='a.txt', error=Refused('a.txt: not valid UTF-8'))"


@pytest.mark.parametrize("record", [Summary(1, 2, 3, 0.5), FAULT, task()])
def test_a_record_is_never_changed(record):
    field = type(record).__slots__[0]
    before = getattr(record, field)
    with pytest.raises(AttributeError, match=f"cannot assign to field '{field}'"):
        setattr(record, field, before)
    with pytest.raises(AttributeError, match=f"cannot delete field '{field}'"):
        delattr(record, field)
    with pytest.raises(AttributeError):
        record.unknown = 1
    assert getattr(record, field) is before


@pytest.mark.parametrize("record", [Summary(1, 2, 3, 0.5, (FAULT,), 4), task(), FileResult(2, 7)])
def test_a_record_sent_to_a_worker_arrives_whole(record):
    sent = pickle.loads(pickle.dumps(record))
    assert type(sent) is type(record)
    fields = type(record).__slots__
    assert [repr(getattr(sent, name)) for name in fields] == [
        repr(getattr(record, name)) for name in fields
    ]
