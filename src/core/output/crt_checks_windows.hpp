// The C runtime's parameter checks, silenced while a call may be handed a closed descriptor.
#pragma once

#include <stdlib.h>

#if defined(_UCRT) && !defined(_MSC_VER)
// The Universal C Runtime has it; MinGW's headers do not declare it.
extern "C" _invalid_parameter_handler __cdecl _set_thread_local_invalid_parameter_handler(
    _invalid_parameter_handler handler);
#endif

namespace morvex {

// Microsoft's C runtime treats a descriptor that is not open as a programming
// error: `_write` and `_get_osfhandle` call the invalid-parameter handler,
// which ends the process, before they fail with EBADF. A closed standard
// output is an ordinary failure here, as it is for the interpreter's own
// os.write, which silences the handler the same way: for this thread, for the
// duration of the call. The older msvcrt.dll has no such handler and simply
// fails.
class SilencedCrtChecks {
 public:
  SilencedCrtChecks();
  SilencedCrtChecks(const SilencedCrtChecks&) = delete;
  SilencedCrtChecks& operator=(const SilencedCrtChecks&) = delete;
  ~SilencedCrtChecks();

 private:
#if defined(_UCRT) || defined(_MSC_VER)
  static void __cdecl ignore(const wchar_t*, const wchar_t*, const wchar_t*, unsigned int,
                             uintptr_t) {}

  _invalid_parameter_handler previous_;
#endif
};

#if defined(_UCRT) || defined(_MSC_VER)
inline SilencedCrtChecks::SilencedCrtChecks()
    : previous_(_set_thread_local_invalid_parameter_handler(ignore)) {}
inline SilencedCrtChecks::~SilencedCrtChecks() {
  _set_thread_local_invalid_parameter_handler(previous_);
}
#else
inline SilencedCrtChecks::SilencedCrtChecks() {}
inline SilencedCrtChecks::~SilencedCrtChecks() {}
#endif

}  // namespace morvex
