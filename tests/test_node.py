"""Node: the fields a node is built with, its fresh copies and its subclasses."""

import pytest

import morvex

MAX = 2**64 - 1


def fields(node):
    return (node.data, node.level, node.index, node.children)


@pytest.mark.parametrize(
    ("args", "expected"),
    [
        (("chat", 0, 0), ("chat", 0, 0, [])),
        (("", 3, 7), ("", 3, 7, [])),
        (("été", MAX, MAX), ("été", MAX, MAX, [])),
        (("GN", True, False), ("GN", 1, 0, [])),
    ],
)
def test_fields_read_back_and_children_are_empty_at_any_level(args, expected):
    assert fields(morvex.Node(*args)) == expected


@pytest.mark.parametrize(
    ("kwargs", "error_type", "message"),
    [
        ({"txt": "a", "lvl": 2**64, "i": 0}, OverflowError, "int too big to convert"),
        ({"txt": "a", "lvl": -1, "i": 0}, OverflowError, "can't convert negative int to unsigned"),
        (
            {"txt": "a", "lvl": 0, "i": 1.0},
            TypeError,
            "argument 'i': 'float' object cannot be interpreted as an integer",
        ),
    ],
)
def test_out_of_range_and_float_coordinates_are_refused(kwargs, error_type, message):
    with pytest.raises(error_type) as caught:
        morvex.Node(**kwargs)
    assert type(caught.value) is error_type
    assert str(caught.value) == message


def test_reads_are_fresh_copies():
    node = morvex.Node("chat", 1, 2)
    first, second = node.children, node.children
    assert first == second == []
    assert first is not second
    first.append(5)
    assert second == []
    assert node.children == []
    assert node.data == "chat"


def test_children_read_from_a_tree_cannot_reach_it():
    tree = morvex.engine(["x"] * 4, {"x": "a+b", "a+b": "Q"})
    node = tree.data[1][1]
    children = node.children
    assert children == [1]
    children[0] = 0
    children.append(7)
    assert node.children == [1]
    assert tree.data[1][1].children == [1]
    assert tree.get_children(1, 1)[0].index == 1


def test_subclass_instances_keep_their_class_and_fields():
    class Word(morvex.Node):
        pass

    word = Word("mot", 0, 4)
    assert type(word) is Word
    assert fields(word) == ("mot", 0, 4, [])
