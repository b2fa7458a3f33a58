// SourcePosition: where in the source a check failed.
#pragma once

#include <version>
#if defined(__cpp_lib_source_location)
#include <source_location>
#endif

namespace morvex {

// The file, line and column of the call that created it. The standard
// library's source_location is not usable with every compiler the core is
// built with (the fuzzers' clang pairs with a library whose version needs a
// newer clang), so the compiler builtins stand in for it there.
struct SourcePosition {
  const char* file;
  unsigned line;
  unsigned column;

#if defined(__cpp_lib_source_location)
  static constexpr SourcePosition current(
      std::source_location where = std::source_location::current()) {
    return SourcePosition{where.file_name(), where.line(), where.column()};
  }
#else
  static constexpr SourcePosition current(const char* file = __builtin_FILE(),
                                          unsigned line = __builtin_LINE(),
                                          unsigned column = __builtin_COLUMN()) {
    return SourcePosition{file, line, column};
  }
#endif
};

}  // namespace morvex
