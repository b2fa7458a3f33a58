// The module-level functions tokenize and engine.
#pragma once

#include <Python.h>

namespace morvex::binding {

// Method definitions of the module functions; static, as the function objects
// made from them keep pointing at them.
extern PyMethodDef kTokenizeDefinition;
extern PyMethodDef kEngineDefinition;

}  // namespace morvex::binding
