// The Node class: one node of a tree, as a Python object.
#pragma once

#include <Python.h>

#include <vector>

#include "binding/base/owned_ref.hpp"
#include "binding/errors/failure.hpp"
#include "core/tree/node.hpp"

namespace morvex::binding {

// The Node type object (borrowed), created on first use and kept for the life
// of the process.
Outcome<PyObject*> node_type();

// A new object of exactly the class Node holding `node`.
Outcome<OwnedRef> wrap_node(Node node);

// A new list of new Node objects, one per record, in order.
Outcome<OwnedRef> node_list_to_python(std::vector<Node> nodes);

}  // namespace morvex::binding
