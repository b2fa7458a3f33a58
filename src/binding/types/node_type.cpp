// The Node class: constructor, read-only attributes and type creation.
#include "binding/types/node_type.hpp"

#include "binding/calls/argument_binding.hpp"
#include "binding/calls/call_gate.hpp"
#include "binding/calls/parameter_table.hpp"
#include "binding/conversions/arguments.hpp"
#include "binding/conversions/results.hpp"
#include "binding/docstrings.hpp"
#include "binding/types/instances.hpp"
#include "core/tree/tree_queries.hpp"

namespace morvex::binding {

namespace {

// Process-wide: created once, under the interpreter lock, never released.
PyObject* g_node_type = nullptr;

// This name fills the receiver-check TypeError, for example "'int' object cannot be converted to
// 'Node'".
constexpr std::string_view kNodeTarget = "Node";

// Positional argument 1 becomes `lvl` and argument 2 becomes `i`, but the record initialiser takes
// `i` before `lvl`. Both are `std::uint64_t`, so swapping them would still compile and silently
// exchange the two values. `children` starts empty.
PyObject* Node_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return call_gate([&]() -> Outcome<OwnedRef> {
    MORVEX_ASSIGN_OR_RETURN(const BoundArguments arguments,
                            bind_arguments(kNodeNewParameters, args, kwargs));
    MORVEX_ASSIGN_OR_RETURN(const TextArgument txt, convert_argument(arguments, 0, convert_text));
    MORVEX_ASSIGN_OR_RETURN(const std::uint64_t lvl, convert_argument(arguments, 1, convert_index));
    MORVEX_ASSIGN_OR_RETURN(const std::uint64_t i, convert_argument(arguments, 2, convert_index));
    // `type` is the class actually called, possibly a Python subclass, so the instance gets that
    // subclass as its type.
    return make_instance(type, Node{{}, std::string(txt.view()), i, lvl});
  });
}

// Runs `read` on the node record of `self` after the receiver check. The
// class exists once the module does, before any of its instances.
template <class Read>
PyObject* read_node(PyObject* self, Read read) {
  return call_gate([&]() -> Outcome<OwnedRef> {
    // The check keeps `record_of` from reading a `Node` record out of an object that is not laid
    // out as `Instance<Node>`.
    MORVEX_TRY(check_receiver(self, g_node_type, kNodeTarget));
    return read(record_of<Node>(self));
  });
}

PyObject* Node_get_children(PyObject* self, void*) {
  return read_node(self, [](const Node& node) {
    // `children` comes back as a list of ints built with `index_to_python`, not as Node objects.
    return list_to_python(node.children.size(),
                          [&](std::size_t k) { return index_to_python(node.children[k]); });
  });
}

PyObject* Node_get_data(PyObject* self, void*) {
  return read_node(self, [](const Node& node) { return text_to_python(node.data); });
}

PyObject* Node_get_index(PyObject* self, void*) {
  return read_node(self, [](const Node& node) { return index_to_python(node.index); });
}

PyObject* Node_get_level(PyObject* self, void*) {
  return read_node(self, [](const Node& node) { return index_to_python(node.level); });
}

// Every setter is null, so all four attributes are read-only. The all-null entry ends the table.
PyGetSetDef kNodeGetters[] = {
    {"children", Node_get_children, nullptr, nullptr, nullptr},
    {"data", Node_get_data, nullptr, nullptr, nullptr},
    {"index", Node_get_index, nullptr, nullptr, nullptr},
    {"level", Node_get_level, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// The dealloc slot destroys the `Node` record first, then frees the memory through the type's
// tp_free and drops the instance's reference to its type.
PyType_Slot kNodeSlots[] = {
    {Py_tp_doc, const_cast<char*>(docstrings::kNode)},
    {Py_tp_base, &PyBaseObject_Type},
    {Py_tp_dealloc, reinterpret_cast<void*>(deallocate_instance<Node>)},
    {Py_tp_new, reinterpret_cast<void*>(Node_new)},
    {Py_tp_getset, kNodeGetters},
    {0, nullptr},
};

// The basic size covers the object header plus the `Node` record. `Py_TPFLAGS_BASETYPE` allows
// Python subclasses, which only append after the record.
PyType_Spec kNodeSpec = {
    "morvex.Node",
    static_cast<int>(sizeof(Instance<Node>)),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE,
    kNodeSlots,
};

}  // namespace

// The class is created on the first call and cached in `g_node_type`, which keeps its one
// reference for good. If creation fails, the global stays null and the next call tries again.
Outcome<PyObject*> node_type() {
  if (g_node_type == nullptr) {
    MORVEX_ASSIGN_OR_RETURN(OwnedRef type, create_class(&kNodeSpec));
    g_node_type = type.release();
  }
  return g_node_type;
}

Outcome<OwnedRef> wrap_node(Node node) {
  // Wrapping a node creates the class first if no earlier call has done so.
  MORVEX_ASSIGN_OR_RETURN(PyObject * type, node_type());
  return make_instance(reinterpret_cast<PyTypeObject*>(type), std::move(node));
}

Outcome<OwnedRef> node_list_to_python(const Tree& tree, std::uint64_t lvl,
                                      std::span<const std::uint64_t> positions) {
  // Each element k is the node at position `positions[k]` on level `lvl`. For example, positions
  // {4, 7} yield a two-element list of Node objects for those two positions.
  return list_to_python(positions.size(), [&](std::size_t k) {
    return wrap_node(node_record(tree, lvl, positions[k]));
  });
}

}  // namespace morvex::binding
