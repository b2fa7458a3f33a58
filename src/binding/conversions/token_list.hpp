// The conversion of a token list to a Python list of str.
#pragma once

#include <Python.h>

#include "binding/base/owned_ref.hpp"
#include "binding/errors/failure.hpp"
#include "core/text/tokenizer.hpp"

namespace morvex::binding {

// A new list holding one str per token of `tokens`, in order. Equal short
// tokens may share one str object: str is immutable, so only `is` can tell.
Outcome<OwnedRef> token_list_to_python(const TokenList& tokens);

}  // namespace morvex::binding
