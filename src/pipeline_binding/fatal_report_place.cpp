// The pipeline module reports its fatal errors in the exception alone: its
// callers (the command) tell them in one line of their own.
#include "binding/errors/fatal_report_place.hpp"

namespace morvex::binding {

FatalReportPlace fatal_report_place() { return FatalReportPlace::kException; }

}  // namespace morvex::binding
