// The conversion of a token list to a Python list of str.
#pragma once

#include <Python.h>

#include "binding/base/owned_ref.hpp"
#include "binding/errors/failure.hpp"
#include "core/base/text_list.hpp"
#include "core/tree/tree.hpp"

namespace morvex::binding {

// A new list holding one str per token of `tokens`, in order. Equal short
// tokens may share one str object: str is immutable, so only `is` can tell.
Outcome<OwnedRef> token_list_to_python(const TextList& tokens);

// The same for the texts of the leaves of `tree` (its level 0), which must
// have at least one level.
Outcome<OwnedRef> leaves_to_python(const Tree& tree);

}  // namespace morvex::binding
