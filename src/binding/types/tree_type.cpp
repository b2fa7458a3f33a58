// The Tree class: constructor, the data attribute, the queries and type creation.
#include "binding/types/tree_type.hpp"

#include "binding/base/interpreter_lock.hpp"
#include "binding/calls/argument_binding.hpp"
#include "binding/calls/call_gate.hpp"
#include "binding/calls/parameter_table.hpp"
#include "binding/conversions/arguments.hpp"
#include "binding/conversions/results.hpp"
#include "binding/docstrings.hpp"
#include "binding/types/instances.hpp"
#include "binding/types/node_type.hpp"
#include "core/output/diagnostic_output.hpp"
#include "core/tree/tree_queries.hpp"
#include "core/xml/tree_export.hpp"

namespace morvex::binding {

namespace {

// Process-wide: created once, under the interpreter lock, never released.
PyObject* g_tree_type = nullptr;

// The class name passed to check_receiver, so a failed receiver check can name the expected class.
constexpr std::string_view kTreeTarget = "Tree";

// Serves both Tree(...) and calls on subclasses, because make_instance receives the requested
// `type` and Py_TPFLAGS_BASETYPE allows subclassing. The first bound argument is converted to a
// TextList, and its leaves become the new Tree record.
PyObject* Tree_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return call_gate([&]() -> Outcome<OwnedRef> {
    MORVEX_ASSIGN_OR_RETURN(const BoundArguments arguments,
                            bind_arguments(kTreeNewParameters, args, kwargs));
    MORVEX_ASSIGN_OR_RETURN(TextList leaves, convert_argument(arguments, 0, convert_text_list));
    return make_instance(type, Tree(std::move(leaves)));
  });
}

// Runs `query` on the tree record of `self` after the receiver check.
template <class Query>
PyObject* read_tree(PyObject* self, Query query) {
  // The type is looked up on every call, not captured once, so the first method call can also
  // create the class. Any failure, including a wrong receiver, is returned as the Outcome that
  // call_gate turns into the Python result.
  return call_gate([&]() -> Outcome<OwnedRef> {
    MORVEX_ASSIGN_OR_RETURN(PyObject * type, tree_type());
    MORVEX_TRY(check_receiver(self, type, kTreeTarget));
    return query(record_of<Tree>(self));
  });
}

// Runs `query` with the coordinates bound from a call of `table`.
template <class Query>
PyObject* query_node(PyObject* self, const ParameterTable& table, PyObject* args, PyObject* kwargs,
                     Query query) {
  // Arguments are bound only after read_tree's receiver check passes. Positions 0 and 1 must
  // convert as indices and become `lvl` and `i`. Further arguments stay in `arguments` for the
  // query to read, as concat does with position 2.
  return read_tree(self, [&](const Tree& tree) -> Outcome<OwnedRef> {
    MORVEX_ASSIGN_OR_RETURN(const BoundArguments arguments, bind_arguments(table, args, kwargs));
    MORVEX_ASSIGN_OR_RETURN(const std::uint64_t lvl, convert_argument(arguments, 0, convert_index));
    MORVEX_ASSIGN_OR_RETURN(const std::uint64_t i, convert_argument(arguments, 1, convert_index));
    return query(tree, arguments, lvl, i);
  });
}

// Returns a list per level, each holding one new Node per position. For example, a tree with three
// leaves under one root gives [[n, n, n], [n]]. Every read builds fresh objects.
PyObject* Tree_get_data(PyObject* self, void*) {
  return read_tree(self, [](const Tree& tree) {
    return list_to_python(tree.level_count(), [&](std::size_t lvl) {
      return list_to_python(tree.level_size(lvl),
                            [&](std::size_t k) { return wrap_node(node_record(tree, lvl, k)); });
    });
  });
}

// The children of node `i` at `lvl` are indices into the level below, so they are wrapped against
// level lvl - 1.
PyObject* Tree_get_children(PyObject* self, PyObject* args, PyObject* kwargs) {
  return query_node(self, kGetChildrenParameters, args, kwargs,
                    [](const Tree& tree, const BoundArguments&, std::uint64_t lvl,
                       std::uint64_t i) -> Outcome<OwnedRef> {
                      MORVEX_ASSIGN_OR_RETURN(const std::span<const std::uint64_t> children,
                                              lift(get_children(tree, lvl, i)));
                      return node_list_to_python(tree, lvl - 1, children);
                    });
}

// The result indices refer to leaves, so they are wrapped against level 0 whatever `lvl` is.
PyObject* Tree_decapsulate(PyObject* self, PyObject* args, PyObject* kwargs) {
  return query_node(self, kDecapsulateParameters, args, kwargs,
                    [](const Tree& tree, const BoundArguments&, std::uint64_t lvl,
                       std::uint64_t i) -> Outcome<OwnedRef> {
                      MORVEX_ASSIGN_OR_RETURN(const std::vector<std::uint64_t> leaves,
                                              lift(decapsulate(tree, lvl, i)));
                      return node_list_to_python(tree, 0, leaves);
                    });
}

// The separator is the third bound argument. Its view is valid only while `sep` lives, which is
// until concat returns.
PyObject* Tree_concat(PyObject* self, PyObject* args, PyObject* kwargs) {
  return query_node(self, kConcatParameters, args, kwargs,
                    [](const Tree& tree, const BoundArguments& arguments, std::uint64_t lvl,
                       std::uint64_t i) -> Outcome<OwnedRef> {
                      MORVEX_ASSIGN_OR_RETURN(const TextArgument sep,
                                              convert_argument(arguments, 2, convert_text));
                      MORVEX_ASSIGN_OR_RETURN(const std::string text,
                                              lift(concat(tree, lvl, i, sep.view())));
                      return text_to_python(text);
                    });
}

// wrap_tree makes an object of exactly the class Tree, even when `self` belongs to a subclass.
PyObject* Tree_subtree(PyObject* self, PyObject* args, PyObject* kwargs) {
  return query_node(self, kSubtreeParameters, args, kwargs,
                    [](const Tree& tree, const BoundArguments&, std::uint64_t lvl,
                       std::uint64_t i) -> Outcome<OwnedRef> {
                      MORVEX_ASSIGN_OR_RETURN(Tree result, lift(subtree(tree, lvl, i)));
                      return wrap_tree(std::move(result));
                    });
}

PyObject* Tree_to_xml(PyObject* self, PyObject*) {
  return read_tree(self, [](const Tree& tree) -> Outcome<OwnedRef> {
    // The interpreter lock is released for the whole export. The output object receives the
    // release so it can cooperate with it while writing diagnostics.
    InterpreterLockRelease lock_release(SignalHandlers::kRun);
    DiagnosticOutput out(DiagnosticOutput::kStandardOutput, &lock_release);
    MORVEX_ASSIGN_OR_RETURN(const XmlText xml, lift(export_tree_xml(tree, out)));
    // finish runs before the text is returned, so a failure to flush diagnostics fails the call
    // even when the XML itself was built.
    MORVEX_TRY(lift(out.finish()));
    return text_to_python(xml.view());
  });
}

PyGetSetDef kTreeGetters[] = {
    {"data", Tree_get_data, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Keyword methods take three arguments, so they are cast through a plain function pointer to fit
// PyCFunction. METH_VARARGS | METH_KEYWORDS makes Python call them with (self, args, kwargs).
PyMethodDef kTreeMethods[] = {
    {"decapsulate", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(Tree_decapsulate)),
     METH_VARARGS | METH_KEYWORDS, docstrings::kDecapsulate},
    {"concat", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(Tree_concat)),
     METH_VARARGS | METH_KEYWORDS, docstrings::kConcat},
    {"get_children", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(Tree_get_children)),
     METH_VARARGS | METH_KEYWORDS, docstrings::kGetChildren},
    {"subtree", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(Tree_subtree)),
     METH_VARARGS | METH_KEYWORDS, docstrings::kSubtree},
    {"to_xml", Tree_to_xml, METH_NOARGS, docstrings::kToXml},
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot kTreeSlots[] = {
    {Py_tp_doc, const_cast<char*>(docstrings::kTree)},
    {Py_tp_base, &PyBaseObject_Type},
    {Py_tp_dealloc, reinterpret_cast<void*>(deallocate_instance<Tree>)},
    {Py_tp_new, reinterpret_cast<void*>(Tree_new)},
    {Py_tp_getset, kTreeGetters},
    {Py_tp_methods, kTreeMethods},
    {0, nullptr},
};

// Each object's size is that of Instance<Tree>, so the record lives inside the object and
// deallocate_instance<Tree> destroys it.
PyType_Spec kTreeSpec = {
    "morvex.Tree",
    static_cast<int>(sizeof(Instance<Tree>)),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE,
    kTreeSlots,
};

}  // namespace

Outcome<PyObject*> tree_type() {
  // On failure g_tree_type stays null, so the next call tries again. On success release() keeps
  // the only reference for the life of the process.
  if (g_tree_type == nullptr) {
    MORVEX_ASSIGN_OR_RETURN(OwnedRef type, create_class(&kTreeSpec));
    g_tree_type = type.release();
  }
  return g_tree_type;
}

// Returns a new reference. The type pointer itself is borrowed from the process-wide global.
Outcome<OwnedRef> wrap_tree(Tree tree) {
  MORVEX_ASSIGN_OR_RETURN(PyObject * type, tree_type());
  return make_instance(reinterpret_cast<PyTypeObject*>(type), std::move(tree));
}

}  // namespace morvex::binding
