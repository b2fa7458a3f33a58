// Every message the call gate writes: argument errors, conversions, fatal errors
// (their reports on standard error are the core's: core/output/fatal_report.hpp).
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace morvex::binding::messages {

// Names of what a refused object could not be converted to.
inline constexpr std::string_view kTextTarget = "str";
inline constexpr std::string_view kMapTarget = "dict";
inline constexpr std::string_view kSequenceTarget = "Sequence";
inline constexpr std::string_view kListTarget = "list";

inline constexpr const char* kStrAsList =
    "a str cannot be taken as a list of strings; pass a list or tuple of str";
inline constexpr const char* kUnknownTypeName = "<failed to extract type name>";
inline constexpr const char* kNoExceptionSet = "attempted to fetch exception but none was set";
inline constexpr const char* kApiCallFailed = "Python API call failed";
inline constexpr const char* kAppendToAll = "could not append __name__ to __all__";
inline constexpr const char* kInitialisedTwice =
    "the morvex module may only be initialised once per interpreter process";
inline constexpr const char* kUnknownAllocationSize = "memory allocation failed";
inline constexpr const char* kUnexpectedNativeException = "unexpected native exception";
// A str whose code points hold a surrogate was encoded to UTF-8 after all.
inline constexpr const char* kSurrogateEncoded = "a str refused by the UTF-8 encoder was encoded";
// A FatalException raised by Python code whose value carries no message.
inline constexpr const char* kResumedFatalWithoutMessage =
    "a fatal error raised in Python code was resumed";
inline constexpr const char* kResumedFatalBanner =
    "morvex: resuming a fatal error fetched from Python code";
inline constexpr const char* kPythonStackBanner = "Python stack trace below:";
inline constexpr const char* kFatalExceptionDoc =
    "Raised when native code called from Python fails fatally.\n\n"
    "Like SystemExit, it derives from BaseException rather than Exception, so that it\n"
    "typically propagates through the whole stack and ends the interpreter.";

// "{F}": "tokenize()" for a module function, "Tree.concat()" for a method.
std::string function_label(const char* class_name, const char* operation_name);

std::string too_many_positional(std::string_view function, std::size_t parameters,
                                std::size_t given);
std::string multiple_values(std::string_view function, std::string_view parameter);
std::string unexpected_keyword(std::string_view function, std::string_view keyword);
std::string missing_required(std::string_view function, std::span<const std::string_view> names);

// "'{type_name}' object cannot be converted to '{target}'".
std::string type_mismatch(std::string_view type_name, std::string_view target);
// "argument '{parameter}': ", put before a TypeError raised by a conversion.
std::string argument_prefix(std::string_view parameter);

}  // namespace morvex::binding::messages
