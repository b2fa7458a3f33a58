// Where a module file reports the fatal errors of its calls.
#pragma once

namespace morvex::binding {

enum class FatalReportPlace {
  // On standard error, written as the error surfaces (a FatalException raised
  // by Python code with its stack); the exception carries the bare message.
  kStandardError,
  // In the exception alone, whose message is the report's line (see
  // fatal_report_text); the module writes nothing. A FatalException raised by
  // Python code passes through as it was raised.
  kException,
};

// This module file's place: defined once in each module file, beside its
// init function, since the errors' code is shared by both.
FatalReportPlace fatal_report_place();

}  // namespace morvex::binding
