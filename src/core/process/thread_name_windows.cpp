// The calling thread's name: its description, through GetThreadDescription.
#include "core/process/thread_name.hpp"

#include <windows.h>

namespace morvex {

namespace {

using GetThreadDescriptionFunction = HRESULT(WINAPI*)(HANDLE, PWSTR*);

// Looked up when first needed: Windows has the call only from Windows 10
// (version 1607) on, and a module that named it would not load on older ones.
GetThreadDescriptionFunction get_thread_description() {
  static const auto function = [] {
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    const FARPROC found =
        kernel != nullptr ? GetProcAddress(kernel, "GetThreadDescription") : nullptr;
    // Through the generic function type, the conversion the compilers accept
    // between unrelated function types.
    return reinterpret_cast<GetThreadDescriptionFunction>(reinterpret_cast<void (*)()>(found));
  }();
  return function;
}

std::string to_utf8(const wchar_t* wide) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) {
    return {};
  }
  std::string text(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), size, nullptr, nullptr);
  text.pop_back();
  return text;
}

}  // namespace

std::string current_thread_name() {
  const GetThreadDescriptionFunction function = get_thread_description();
  PWSTR description = nullptr;
  if (function == nullptr || FAILED(function(GetCurrentThread(), &description))) {
    return {};
  }
  std::string name = to_utf8(description);
  LocalFree(description);
  return name;
}

}  // namespace morvex
