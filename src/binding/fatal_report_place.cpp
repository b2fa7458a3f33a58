// The morvex module reports its fatal errors on standard error.
#include "binding/errors/fatal_report_place.hpp"

namespace morvex::binding {

FatalReportPlace fatal_report_place() { return FatalReportPlace::kStandardError; }

}  // namespace morvex::binding
