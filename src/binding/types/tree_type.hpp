// The Tree class: a trace of transformation steps, as a Python object.
#pragma once

#include <Python.h>

#include "binding/base/owned_ref.hpp"
#include "binding/errors/failure.hpp"
#include "core/tree/tree.hpp"

namespace morvex::binding {

// The Tree type object (borrowed), created on first use and kept for the life
// of the process.
Outcome<PyObject*> tree_type();

// A new object of exactly the class Tree holding `tree`.
Outcome<OwnedRef> wrap_tree(Tree tree);

}  // namespace morvex::binding
