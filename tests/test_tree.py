"""Tree: construction from leaves, the data attribute and the node queries."""

import pytest

import morvex

MAX = 2**64 - 1
LE_CHAT = ["le", "chat", "dort"]
# Two steps of the engine over four tokens: level 1 holds two nodes "a+b"
# over the leaves 0 and 1, level 2 the node "0" without children.
DOUBLED_RULES = {"x": "a+b", "a+b": "Q"}
# Over sixteen unlabelled tokens these rules build levels of 16, 5, 2 and 1
# nodes, each node m of a level above 0 having the single child m.
PLUS_RULES = {"+": "A", "++": "B"}


def fields(node):
    return (node.data, node.level, node.index, node.children)


def level_fields(tree):
    return [[fields(node) for node in level] for level in tree.data]


def fatal_message(call):
    """The message of the fatal exception `call` raises."""
    try:
        call()
    except BaseException as error:  # noqa: BLE001 - the fatal type derives from BaseException
        assert type(error).__qualname__ == "FatalException"
        assert type(error).__module__ == "native_runtime"
        return str(error)
    pytest.fail("the call raised nothing")


def oob(length, index):
    return f"index out of bounds: the len is {length} but the index is {index}"


@pytest.fixture(scope="module")
def doubled():
    return morvex.engine(["x", "y", "x", "x"], DOUBLED_RULES)


@pytest.fixture(scope="module")
def plus_tree():
    return morvex.engine([f"t{k}" for k in range(16)], PLUS_RULES)


@pytest.mark.parametrize(
    ("leaves", "expected"),
    [
        ([], [[]]),
        (["a", "b", "c"], [[("a", 0, 0, []), ("b", 0, 1, []), ("c", 0, 2, [])]]),
        (["le", "", "le"], [[("le", 0, 0, []), ("", 0, 1, []), ("le", 0, 2, [])]]),
        (("é", "à"), [[("é", 0, 0, []), ("à", 0, 1, [])]]),
    ],
)
def test_leaves_become_one_level_in_order(leaves, expected):
    tree = morvex.Tree(leaves)
    assert level_fields(tree) == expected


# One str object held many times, among others: short, empty, long enough
# to pass a block copy, and beyond ASCII; the same texts as distinct objects.
SHARED = ["le", "", "x" * 40, "cœur", "é" * 20]


@pytest.mark.parametrize("container", [list, tuple])
@pytest.mark.parametrize("copies", [1, 3, 5000])
def test_leaves_that_are_one_object_read_back_alike(container, copies):
    distinct = ["".join(list(text)) for text in SHARED]
    leaves = [text for _ in range(copies) for text in [*SHARED, *reversed(SHARED), *distinct]]
    # Empty strs first, before the leaves have any bytes.
    leaves = ["", "", *leaves]
    tree = morvex.Tree(container(leaves))
    assert [node.data for node in tree.data[0]] == leaves
    assert [node.data for node in morvex.engine(container(leaves), {}).data[0]] == leaves


def test_data_is_a_fresh_copy_on_every_read(doubled):
    first, second = doubled.data, doubled.data
    assert first is not second
    assert first[1] is not second[1]
    assert first[1][0] is not second[1][0]
    assert all(type(node) is morvex.Node for level in first for node in level)
    before = level_fields(doubled)
    first[1].clear()
    first.append([])
    second[0][0].children.append(9)
    assert level_fields(doubled) == before


def test_engine_tree_reads_back_its_levels(doubled):
    assert level_fields(doubled) == [
        [("x", 0, 0, []), ("y", 0, 1, []), ("x", 0, 2, []), ("x", 0, 3, [])],
        [("a+b", 1, 0, [0]), ("a+b", 1, 1, [1])],
        [("0", 2, 0, [])],
    ]


@pytest.mark.parametrize("i", [0, 1, 2, 3, 4, MAX])
@pytest.mark.parametrize("leaves", [[], ["le", "chat", "dort"]])
def test_level_zero_has_no_leaves_below_whatever_the_position(leaves, i):
    tree = morvex.Tree(leaves)
    assert tree.decapsulate(0, i) == []
    assert tree.decapsulate(i=i, lvl=0) == []
    assert tree.concat(0, i, " ") == ""


@pytest.mark.parametrize("i", [0, 1, 2])
def test_leaves_have_no_children(i):
    assert morvex.Tree(LE_CHAT).get_children(0, i) == []


@pytest.mark.parametrize(
    ("lvl", "i", "sep", "children", "leaves", "text"),
    [
        (1, 0, " ", [("x", 0, 0, [])], [("x", 0, 0, [])], "x"),
        (1, 1, "", [("y", 0, 1, [])], [("y", 0, 1, [])], "y"),
        (2, 0, " ", [], [], ""),
    ],
)
def test_queries_on_an_engine_tree(doubled, lvl, i, sep, children, leaves, text):
    assert [fields(n) for n in doubled.get_children(lvl, i)] == children
    assert [fields(n) for n in doubled.decapsulate(lvl, i)] == leaves
    assert doubled.concat(lvl, i, sep) == text
    assert doubled.concat(sep=sep, i=i, lvl=lvl) == text


def test_every_node_of_a_chain_reaches_the_leaf_of_its_position(plus_tree):
    data = plus_tree.data
    assert [len(level) for level in data] == [16, 5, 2, 1]
    for lvl in range(1, len(data)):
        for i in range(len(data[lvl])):
            assert [fields(n) for n in plus_tree.decapsulate(lvl, i)] == [(f"t{i}", 0, i, [])]
            assert plus_tree.concat(lvl, i, "--") == f"t{i}"
            assert [fields(n) for n in plus_tree.get_children(lvl, i)] == [
                ("+" if lvl > 1 else f"t{i}", lvl - 1, i, [] if lvl == 1 else [i])
            ]


@pytest.mark.parametrize(
    ("call", "message"),
    [
        (lambda t: t.get_children(4, 0), oob(4, 4)),
        (lambda t: t.decapsulate(4, 0), oob(4, 4)),
        (lambda t: t.concat(4, 0, " "), oob(4, 4)),
        (lambda t: t.subtree(4, 0), oob(4, 4)),
        (lambda t: t.get_children(9, MAX), oob(4, 9)),
        (lambda t: t.decapsulate(MAX, MAX), oob(4, MAX)),
        (lambda t: t.get_children(1, 5), oob(5, 5)),
        (lambda t: t.decapsulate(2, 2), oob(2, 2)),
        (lambda t: t.concat(3, 1, ""), oob(1, 1)),
        (lambda t: t.subtree(0, 16), oob(16, 16)),
        (lambda t: t.get_children(0, MAX), oob(16, MAX)),
    ],
)
def test_index_errors(plus_tree, call, message):
    assert fatal_message(lambda: call(plus_tree)) == message


@pytest.mark.parametrize(
    ("call", "message"),
    [
        (lambda t: t.get_children(0, 0), oob(0, 0)),
        (lambda t: t.subtree(0, 0), oob(0, 0)),
        (lambda t: t.get_children(1, 0), oob(1, 1)),
        (lambda t: t.decapsulate(1, 0), oob(1, 1)),
        (lambda t: t.concat(1, 0, " "), oob(1, 1)),
    ],
)
def test_index_errors_on_an_empty_tree(call, message):
    assert fatal_message(lambda: call(morvex.Tree([]))) == message


def test_tree_stays_usable_after_an_index_error(plus_tree):
    fatal_message(lambda: plus_tree.subtree(7, 0))
    assert plus_tree.concat(2, 1, " ") == "t1"


@pytest.mark.parametrize("k", [0, 1, 2])
def test_subtree_of_a_leaf_is_that_leaf_alone(k):
    sub = morvex.Tree(LE_CHAT).subtree(0, k)
    assert level_fields(sub) == [[(LE_CHAT[k], 0, 0, [])]]


def test_subtree_of_the_top_keeps_every_level(plus_tree):
    sub = plus_tree.subtree(3, 0)
    assert level_fields(sub) == [
        [("t0", 0, 0, [])],
        [("+", 1, 0, [0])],
        [("+", 2, 0, [0])],
        [("+", 3, 0, [0])],
    ]


@pytest.mark.parametrize(("lvl", "i"), [(1, 4), (2, 1), (1, 1)])
def test_subtree_is_renumbered_and_answers_like_its_source(plus_tree, lvl, i):
    sub = plus_tree.subtree(i=i, lvl=lvl)
    assert [len(level) for level in sub.data] == [1] * (lvl + 1)
    assert [(n.level, n.index) for level in sub.data for n in level] == [
        (b, 0) for b in range(lvl + 1)
    ]
    assert [n.data for n in sub.decapsulate(lvl, 0)] == [f"t{i}"]
    assert sub.concat(lvl, 0, " ") == plus_tree.concat(lvl, i, " ")
    assert [n.data for n in sub.get_children(lvl, 0)] == [
        n.data for n in plus_tree.get_children(lvl, i)
    ]
    assert fatal_message(lambda: sub.get_children(lvl, 1)) == oob(1, 1)


def test_subtree_result_exports_as_xml(plus_tree, capfd):
    sub = plus_tree.subtree(2, 1)
    capfd.readouterr()
    assert sub.to_xml() == (
        '<test>\n\t<chunk type="+">\n\t\t<chunk type="+">\n\t\t\t<chunk>\n\t\t\t\tt1\n'
        "\t\t\t</chunk>\n\t\t</chunk>\n\t</chunk>\n</test>"
    )
    assert capfd.readouterr().out == "lvl : 2 ; i : 0\nlvl : 1 ; i : 0\nlvl : 0 ; i : 0\n"


def test_subclass_gets_its_instances_but_queries_return_plain_types(plus_tree):
    class Trace(morvex.Tree):
        pass

    trace = Trace(LE_CHAT)
    assert type(trace) is Trace
    assert type(trace.subtree(0, 1)) is morvex.Tree
    assert all(type(node) is morvex.Node for node in trace.data[0])
    assert fields(trace.data[0][2]) == ("dort", 0, 2, [])
    assert trace.decapsulate(0, 0) == []
    assert fatal_message(lambda: trace.get_children(1, 0)) == oob(1, 1)
