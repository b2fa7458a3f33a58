// The module's one function, run.
#pragma once

#include <Python.h>

namespace morvex::binding {

// The method definition of run; static, as the function object made from it
// keeps pointing at it.
extern PyMethodDef kRunDefinition;

}  // namespace morvex::binding
