// The Node class: one node of a tree, as a Python object.
#pragma once

#include <Python.h>

#include <cstdint>
#include <span>

#include "binding/base/owned_ref.hpp"
#include "binding/errors/failure.hpp"
#include "core/tree/node.hpp"
#include "core/tree/tree.hpp"

namespace morvex::binding {

// The Node type object (borrowed), created on first use and kept for the life
// of the process.
Outcome<PyObject*> node_type();

// A new object of exactly the class Node holding `node`.
Outcome<OwnedRef> wrap_node(Node node);

// A new list of new Node objects, copies of the nodes of level `lvl` of
// `tree` at `positions`, in order; the positions must lie within the level.
Outcome<OwnedRef> node_list_to_python(const Tree& tree, std::uint64_t lvl,
                                      std::span<const std::uint64_t> positions);

}  // namespace morvex::binding
