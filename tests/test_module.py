"""The module's registration: names, documentation, type flags, single init."""

import os
import shutil
import subprocess
import sys
import textwrap
from pathlib import Path

import pytest

import morvex
from morvex_tools import _pipeline


def test_all_lists_the_entries_in_registration_order():
    assert morvex.__all__ == ["tokenize", "engine", "Node", "Tree"]
    for name in morvex.__all__:
        assert hasattr(morvex, name)


def test_module_doc_names_the_implementation_language():
    assert morvex.__doc__ == "A Python module implemented in C++."


@pytest.mark.parametrize(
    ("entry", "module", "name"),
    [
        (morvex.tokenize, "morvex", "tokenize"),
        (morvex.engine, "morvex", "engine"),
        (morvex.Node, "morvex", "Node"),
        (morvex.Tree, "morvex", "Tree"),
    ],
)
def test_entries_belong_to_the_module(entry, module, name):
    assert entry.__module__ == module
    assert entry.__name__ == name
    assert entry.__qualname__ == name


def test_functions_are_bound_to_the_module():
    assert morvex.tokenize.__self__ is morvex
    assert morvex.engine.__self__ is morvex


@pytest.mark.parametrize(
    ("entry", "signature", "doc_start"),
    [
        (morvex.tokenize, "(txt)", "tokenize(txt: str)\n--\n\nFonction de tokenisation"),
        (morvex.engine, "(tokens, ruleset)", "engine(tokens: list[str], ruleset: dict)\n--\n\n"),
        (morvex.Tree.get_children, "($self, lvl, i)", "get_children(self, lvl: int, i: int)\n\n"),
        (morvex.Tree.decapsulate, "($self, lvl, i)", "decapsulate(self, lvl: int, i: int)\n\n"),
        (morvex.Tree.concat, "($self, lvl, i, sep)", "concat(self, lvl: int, i: int, sep: str)"),
        (morvex.Tree.subtree, "($self, lvl, i)", "subtree(self, lvl: int, i: int)\n\n"),
        (morvex.Tree.to_xml, "($self)", "to_xml(self)\n\nMéthode fournissant"),
    ],
)
def test_text_signatures_and_doc_bodies(entry, signature, doc_start):
    assert entry.__text_signature__ == signature
    assert entry.__doc__.startswith(doc_start)


def test_full_doc_strings():
    assert morvex.tokenize.__doc__ == (
        "tokenize(txt: str)\n--\n\n"
        "Fonction de tokenisation utilisant un transducteur à états finis.\n\n"
        ":param txt: la chaîne de caractères à tokeniser\n:type txt: str"
    )
    assert morvex.Tree.__doc__ == (
        "Tree(leaves: list[str])\n--\n\n"
        "Classe représentant une arborescence, les noeuds ayant pour seule valeur une chaîne de "
        "caractère. \nLe package utilise cette dernière pour garder une trace de chaque étape de "
        "transformation.\n\n:param leaves: les feuilles de l'arbre\n:type leaves: list[str]"
    )
    assert morvex.Node.__doc__.startswith(
        "Node(txt: str, lvl: int, i: int)\n--\n\n"
        "Classe représentant le noeud d'un arbre, avec pour valeur une chaîne de caractères."
    )


@pytest.mark.parametrize("cls", [morvex.Node, morvex.Tree])
def test_classes_have_no_instance_dict_nor_weak_references(cls):
    instance = cls("a", 0, 0) if cls is morvex.Node else cls(["a"])
    assert not hasattr(instance, "__dict__")
    with pytest.raises(AttributeError):
        instance.anything = 1
    with pytest.raises(TypeError):
        __import__("weakref").ref(instance)
    assert cls.__flags__ & (1 << 10)  # subclassable
    assert not cls.__flags__ & (1 << 14)  # no garbage-collector support
    assert cls.__itemsize__ == 0


@pytest.mark.parametrize("attribute", ["children", "data", "index", "level"])
def test_node_attributes_are_read_only(attribute):
    node = morvex.Node("a", 0, 0)
    with pytest.raises(AttributeError):
        setattr(node, attribute, 1)


def test_tree_data_is_read_only():
    with pytest.raises(AttributeError):
        morvex.Tree(["a"]).data = []


def test_equality_is_identity():
    assert morvex.Node("a", 0, 0) != morvex.Node("a", 0, 0)


def test_second_initialisation_raises_import_error():
    script = textwrap.dedent(
        """
        import sys
        import morvex
        first = morvex
        del sys.modules["morvex"]
        try:
            import morvex
        except ImportError as error:
            print("ImportError:", error)
        print(first.tokenize("encore utilisable "))
        """
    )
    result = subprocess.run(
        [sys.executable, "-c", script], capture_output=True, text=True, check=True
    )
    assert result.stdout.splitlines() == [
        "ImportError: the morvex module may only be initialised once per interpreter process",
        "['encore', 'utilisable']",
    ]


@pytest.mark.skipif(sys.platform != "linux", reason="reads the dynamic symbols of an ELF file")
@pytest.mark.parametrize(
    ("module", "init_function"),
    [(morvex, "PyInit_morvex"), (_pipeline, "PyInit__pipeline")],
    ids=["morvex", "_pipeline"],
)
def test_module_file_exports_only_its_init_function(module, init_function):
    # Under CI a missing or failing tool fails the test: a skip would let CI pass unchecked.
    unavailable = pytest.fail if os.environ.get("CI") else pytest.skip
    nm = shutil.which("nm")
    if nm is None:
        unavailable("nm (binutils) is not installed")
    listed = subprocess.run(
        [nm, "-D", "--defined-only", module.__file__], capture_output=True, text=True
    )
    if listed.returncode != 0:
        unavailable("nm cannot read the module file: " + listed.stderr.strip())
    symbols = [line.split()[-1] for line in listed.stdout.splitlines() if line.strip()]
    assert symbols == [init_function]


def test_the_pipeline_module_is_a_stable_abi_file_of_its_package():
    assert _pipeline.__name__ == "morvex_tools._pipeline"
    assert Path(_pipeline.__file__).parent.name == "morvex_tools"
    assert Path(_pipeline.__file__).name.endswith(".abi3.so") or sys.platform == "win32"
