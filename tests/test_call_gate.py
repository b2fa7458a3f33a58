"""The call gate: argument binding, conversions, relabelling and error reporting."""

import ctypes
import operator
import re
import subprocess
import sys
import textwrap

import pytest

import morvex

TREE = morvex.Tree(["le", "chat"])
STR_AS_LIST = "a str cannot be taken as a list of strings; pass a list or tuple of str"


class Text(str):
    pass


class Rules(dict):
    pass


class Index:
    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


def interpreter_message(function, argument):
    """The message the interpreter itself gives for `function(argument)`."""
    try:
        function(argument)
    except Exception as error:  # noqa: BLE001
        return str(error)
    raise AssertionError(f"{function} accepted {argument!r}")


def as_uint64(value):
    """Reads `value` as the interpreter's unsigned 64-bit conversion does."""
    convert = ctypes.pythonapi.PyLong_AsUnsignedLongLong
    convert.argtypes = [ctypes.py_object]
    convert.restype = ctypes.c_ulonglong
    return convert(value)


BINDING_ERRORS = [
    (lambda: morvex.tokenize(), "tokenize() missing 1 required positional argument: 'txt'"),
    (
        lambda: morvex.tokenize("a", "b"),
        "tokenize() takes 1 positional arguments but 2 were given",
    ),
    (lambda: morvex.tokenize("a", txt="b"), "tokenize() got multiple values for argument 'txt'"),
    (lambda: morvex.tokenize(text="a"), "tokenize() got an unexpected keyword argument 'text'"),
    (
        lambda: morvex.tokenize("a", "b", text="c"),
        "tokenize() takes 1 positional arguments but 2 were given",
    ),
    (
        lambda: morvex.Node("a"),
        "Node.__new__() missing 2 required positional arguments: 'lvl' and 'i'",
    ),
    (
        lambda: morvex.Node(),
        "Node.__new__() missing 3 required positional arguments: 'txt', 'lvl', and 'i'",
    ),
    (
        lambda: morvex.Node(i=1),
        "Node.__new__() missing 2 required positional arguments: 'txt' and 'lvl'",
    ),
    (
        lambda: morvex.Node("a", 1, 2, 3),
        "Node.__new__() takes 3 positional arguments but 4 were given",
    ),
    (lambda: morvex.Tree(), "Tree.__new__() missing 1 required positional argument: 'leaves'"),
    (
        lambda: morvex.engine([]),
        "engine() missing 1 required positional argument: 'ruleset'",
    ),
    (
        lambda: morvex.engine(tokens=[], ruleset={}, rules={}),
        "engine() got an unexpected keyword argument 'rules'",
    ),
    (
        lambda: TREE.concat(1, sep="-"),
        "Tree.concat() missing 1 required positional argument: 'i'",
    ),
    (
        lambda: TREE.get_children(0, 0, lvl=0),
        "Tree.get_children() got multiple values for argument 'lvl'",
    ),
    (
        lambda: TREE.subtree(0, 0, 0),
        "Tree.subtree() takes 2 positional arguments but 3 were given",
    ),
    (
        lambda: TREE.decapsulate(**{"\udc80x": 1}),
        "Tree.decapsulate() got an unexpected keyword argument '\ufffd\ufffd\ufffdx'",
    ),
    # The first keyword problem ends the binding.
    (
        lambda: morvex.Node("a", lvl=1, zz=2, txt="b"),
        "Node.__new__() got an unexpected keyword argument 'zz'",
    ),
]


@pytest.mark.parametrize(("call", "message"), BINDING_ERRORS)
def test_binding_errors(call, message):
    with pytest.raises(TypeError) as caught:
        call()
    assert type(caught.value) is TypeError
    assert str(caught.value) == message


CONVERSION_ERRORS = [
    (
        lambda: morvex.tokenize(5),
        TypeError,
        "argument 'txt': 'int' object cannot be converted to 'str'",
    ),
    (
        lambda: morvex.tokenize(b"a"),
        TypeError,
        "argument 'txt': 'bytes' object cannot be converted to 'str'",
    ),
    (
        lambda: morvex.tokenize(None),
        TypeError,
        "argument 'txt': 'NoneType' object cannot be converted to 'str'",
    ),
    (
        lambda: morvex.Node("a", 1.5, 0),
        TypeError,
        "argument 'lvl': " + interpreter_message(operator.index, 1.5),
    ),
    (
        lambda: morvex.Node("a", 0, "1"),
        TypeError,
        "argument 'i': " + interpreter_message(operator.index, "1"),
    ),
    (lambda: morvex.Node("a", -1, 0), OverflowError, interpreter_message(as_uint64, -1)),
    (lambda: morvex.Node("a", 0, 2**64), OverflowError, interpreter_message(as_uint64, 2**64)),
    (lambda: morvex.engine("abc", {}), TypeError, "argument 'tokens': " + STR_AS_LIST),
    (
        lambda: morvex.engine(5, 5),
        TypeError,
        "argument 'tokens': 'int' object cannot be converted to 'Sequence'",
    ),
    (
        lambda: morvex.engine({"a": "b"}, {}),
        TypeError,
        "argument 'tokens': 'dict' object cannot be converted to 'Sequence'",
    ),
    (
        lambda: morvex.engine(iter(["a"]), {}),
        TypeError,
        "argument 'tokens': 'list_iterator' object cannot be converted to 'Sequence'",
    ),
    (
        lambda: morvex.engine(["a", 1], {}),
        TypeError,
        "argument 'tokens': 'int' object cannot be converted to 'str'",
    ),
    (
        lambda: morvex.engine(["a"], []),
        TypeError,
        "argument 'ruleset': 'list' object cannot be converted to 'dict'",
    ),
    (
        lambda: morvex.engine([], 5),
        TypeError,
        "argument 'ruleset': 'int' object cannot be converted to 'dict'",
    ),
    (
        lambda: morvex.engine([], {"a": "b", "c": 1}),
        TypeError,
        "argument 'ruleset': 'int' object cannot be converted to 'str'",
    ),
    (
        lambda: morvex.engine([], {"X+Y": None}),
        TypeError,
        "argument 'ruleset': 'NoneType' object cannot be converted to 'str'",
    ),
    (
        lambda: morvex.engine([], {1: 2}),
        TypeError,
        "argument 'ruleset': 'int' object cannot be converted to 'str'",
    ),
    (lambda: morvex.Tree("abc"), TypeError, "argument 'leaves': " + STR_AS_LIST),
    (
        lambda: morvex.Tree([morvex.Node("a", 0, 0)]),
        TypeError,
        "argument 'leaves': 'Node' object cannot be converted to 'str'",
    ),
    (
        lambda: TREE.concat(1, 2, 3),
        TypeError,
        "argument 'sep': 'int' object cannot be converted to 'str'",
    ),
    (
        lambda: TREE.concat("x", 2, 3),
        TypeError,
        "argument 'lvl': " + interpreter_message(operator.index, "x"),
    ),
]


@pytest.mark.parametrize(("call", "error_type", "message"), CONVERSION_ERRORS)
def test_conversion_errors(call, error_type, message):
    with pytest.raises(error_type) as caught:
        call()
    assert type(caught.value) is error_type
    assert str(caught.value) == message


def test_unencodable_text_raises_the_encoder_error_unchanged():
    with pytest.raises(UnicodeEncodeError) as caught:
        morvex.tokenize("a\udc80b")
    assert not str(caught.value).startswith("argument")
    with pytest.raises(UnicodeEncodeError):
        morvex.engine(["ok", "\ud800"], {})


@pytest.mark.parametrize(
    ("call", "expected"),
    [
        (lambda: morvex.tokenize(Text("un mot ")), ["un", "mot"]),
        (lambda: morvex.Node(Text("a"), True, Index(7)).level, 1),
        (lambda: morvex.Node("a", 0, Index(2**64 - 1)).index, 2**64 - 1),
        (lambda: [n.data for n in morvex.Tree(("a", Text("b"))).data[0]], ["a", "b"]),
        (lambda: len(morvex.engine(("le",), Rules(le="DET")).data), 2),
    ],
)
def test_accepted_argument_forms(call, expected):
    assert call() == expected


def test_arguments_by_keyword_in_any_order():
    nodes = [
        morvex.Node("n", 1, 2),
        morvex.Node(txt="n", lvl=1, i=2),
        morvex.Node("n", i=2, lvl=1),
    ]
    assert {(n.data, n.level, n.index) for n in nodes} == {("n", 1, 2)}


class RaisingSequence:
    """A sequence whose iteration raises the given exception after one item."""

    def __init__(self, error):
        self.error = error

    def __len__(self):
        return 2

    def __getitem__(self, position):
        return "a"

    def __iter__(self):
        yield "a"
        raise self.error


def test_iteration_errors_pass_through_and_type_errors_are_relabelled():
    with pytest.raises(ValueError, match="^boom$"):
        morvex.Tree(RaisingSequence(ValueError("boom")))
    cause = KeyError("why")
    relabelled = TypeError("bad item")
    relabelled.__cause__ = cause
    with pytest.raises(TypeError) as caught:
        morvex.Tree(RaisingSequence(relabelled))
    assert str(caught.value) == "argument 'leaves': bad item"
    assert caught.value.__cause__ is cause


def test_type_error_subclasses_are_not_relabelled():
    class Special(TypeError):
        pass

    with pytest.raises(Special, match="^special$"):
        morvex.Tree(RaisingSequence(Special("special")))


class ClaimedLength:
    """A sequence of `items` whose __len__ claims `length`, or raises it when an exception."""

    def __init__(self, items, length):
        self.items = items
        self.length = length

    def __len__(self):
        if isinstance(self.length, Exception):
            raise self.length
        return self.length

    def __getitem__(self, position):
        return self.items[position]


class ListClaimingTooMuch(list):
    def __len__(self):
        return 2**40


@pytest.mark.parametrize(
    "sequence",
    [
        ClaimedLength(["x", "y"], 2**31),
        ClaimedLength(["x", "y"], 2**40),
        ClaimedLength(["x", "y"], sys.maxsize),
        ClaimedLength([], sys.maxsize),
        ClaimedLength(["x", "y"], 0),
        ClaimedLength(["w"] * 100_000, 1),
        ClaimedLength(["x", "y"], RuntimeError("no length")),
        ListClaimingTooMuch(["x", "y"]),
    ],
    ids=[
        "2**31 for 2",
        "2**40 for 2",
        "maxsize for 2",
        "maxsize for none",
        "0 for 2",
        "1 for 100000",
        "length raises",
        "list subclass",
    ],
)
def test_a_length_only_sizes_the_first_reservation(sequence):
    """What __len__ says never makes a call fail: only the items count."""
    items = [item for item in sequence]  # not list(), which would ask the length too
    assert [n.data for n in morvex.Tree(sequence).data[0]] == items
    assert [n.data for n in morvex.engine(sequence, {}).data[0]] == items


def test_unreadable_type_name():
    class Meta(type):
        def __getattribute__(cls, name):
            if name == "__qualname__":
                raise RuntimeError("hidden")
            return super().__getattribute__(name)

    class Opaque(metaclass=Meta):
        pass

    with pytest.raises(TypeError) as caught:
        morvex.tokenize(Opaque())
    assert str(caught.value) == (
        "argument 'txt': '<failed to extract type name>' object cannot be converted to 'str'"
    )


def test_foreign_receiver_is_refused():
    with pytest.raises(TypeError):
        morvex.Tree.to_xml(morvex.Node("a", 0, 0))
    getter = morvex.Node.__dict__["data"].__get__
    with pytest.raises(TypeError):
        getter(TREE)


def test_fatal_exception_type(fatal_exception_type):
    assert fatal_exception_type.__qualname__ == "FatalException"
    assert fatal_exception_type.__module__ == "native_runtime"
    assert fatal_exception_type.__bases__ == (BaseException,)
    assert not issubclass(fatal_exception_type, Exception)
    assert "BaseException" in fatal_exception_type.__doc__
    assert not hasattr(morvex, "FatalException")


def test_fatal_error_passes_except_exception_and_reports_on_stderr(capfd):
    with pytest.raises(BaseException) as caught:
        try:
            TREE.get_children(5, 0)
        except Exception:  # noqa: BLE001 - it must not be caught here
            pytest.fail("a fatal error was caught as an Exception")
    assert caught.value.args == ("index out of bounds: the len is 1 but the index is 5",)
    err = capfd.readouterr().err
    assert re.search(
        r"^morvex: thread '[^']+' failed at src/core/\S+\.[ch]pp:\d+:\d+: "
        r"index out of bounds: the len is 1 but the index is 5$",
        err,
        re.MULTILINE,
    ), err
    assert TREE.concat(0, 0, "") == ""


def test_backtrace_hint_is_printed_once_per_process():
    script = textwrap.dedent(
        """
        import morvex
        tree = morvex.Tree([])
        for _ in range(2):
            try:
                tree.subtree(3, 0)
            except BaseException as error:
                print(type(error).__name__, error)
        """
    )
    result = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True)
    assert (
        result.stdout.splitlines()
        == ["FatalException index out of bounds: the len is 1 but the index is 3"] * 2
    )
    assert result.stderr.count("MORVEX_BACKTRACE") == 1
    assert result.stderr.count("failed at") == 2


def test_fatal_exception_raised_by_python_code_is_resumed(fatal_exception_type, capfd):
    with pytest.raises(BaseException) as caught:
        morvex.engine(RaisingSequence(fatal_exception_type("from a callback")), {})
    assert type(caught.value) is fatal_exception_type
    assert caught.value.args == ("from a callback",)
    err = capfd.readouterr().err
    assert (
        "morvex: resuming a fatal error fetched from Python code\nPython stack trace below:\n"
        in err
    )
    assert "from a callback" in err
    assert "failed at" not in err
    assert morvex.tokenize("toujours là ") == ["toujours", "là"]
