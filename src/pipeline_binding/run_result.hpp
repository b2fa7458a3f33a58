// The Result class that run returns, and the Python forms of its parts.
#pragma once

#include <Python.h>

#include <cstddef>
#include <vector>

#include "binding/base/owned_ref.hpp"
#include "binding/errors/failure.hpp"
#include "core/engine/engine_sink.hpp"
#include "core/tree/tree.hpp"

namespace morvex::binding {

// Creates the Result class (once per process) and returns it, borrowed.
Outcome<PyObject*> result_type();

// A new Result. `xml`, `matches`, `tokens` and `analysis` are taken over; a
// null one stands for None.
Outcome<OwnedRef> make_result(OwnedRef xml, OwnedRef matches, OwnedRef tokens,
                              std::size_t token_count, std::size_t levels, OwnedRef analysis);

// A new list of one tuple (step, first, last, key) per record of `records`,
// the key read from `tree`: the m-th record of a step is the m-th node of the
// level it built. Records of the same key share one str.
Outcome<OwnedRef> match_list_to_python(const Tree& tree, const std::vector<MatchRecord>& records);

}  // namespace morvex::binding
