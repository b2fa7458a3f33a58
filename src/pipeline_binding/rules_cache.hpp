// The rules of run's calls without lines, prepared once while the same objects come back.
#pragma once

#include <Python.h>

#include <memory>

#include "binding/errors/failure.hpp"
#include "core/engine/prepared_rules.hpp"

namespace morvex::binding {

// The rules of `rules` (borrowed), a dict of str to str converted as
// convert_text_map converts it, prepared for the engine. The rules of the
// last call are kept with the key and value objects they came from: a dict
// holding the same objects in the same order (strs never change) gets them
// again without conversion, whatever dict holds them. A corpus run with one
// grammar so converts and indexes it once. The last rules stay alive until
// others replace them. Must be called with the interpreter lock held.
Outcome<std::shared_ptr<const PreparedRules>> prepared_rules(PyObject* rules);

}  // namespace morvex::binding
