// Everything the core asks of the operating system, on Windows.
#include "core/platform/system.hpp"

#include <errno.h>
#include <io.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>
// After windows.h, which it needs.
#include <bcrypt.h>

#include <algorithm>
#include <cstddef>

#if defined(_UCRT) && !defined(_MSC_VER)
// The Universal C Runtime has it; MinGW's headers do not declare it.
extern "C" _invalid_parameter_handler __cdecl _set_thread_local_invalid_parameter_handler(
    _invalid_parameter_handler handler);
#endif

namespace morvex {

namespace {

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
SilencedCrtChecks::SilencedCrtChecks()
    : previous_(_set_thread_local_invalid_parameter_handler(ignore)) {}
SilencedCrtChecks::~SilencedCrtChecks() { _set_thread_local_invalid_parameter_handler(previous_); }
#else
SilencedCrtChecks::SilencedCrtChecks() {}
SilencedCrtChecks::~SilencedCrtChecks() {}
#endif

// The handle behind `fd`; INVALID_HANDLE_VALUE for a descriptor not open.
HANDLE handle_of(int fd) {
  const SilencedCrtChecks silenced;
  return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

// WriteFile takes a 32-bit count.
constexpr DWORD kMaxChunk = DWORD{1} << 30;

// The errno value that the C runtime gives a failed write, for the failures
// a write to standard output meets; EIO for the rest.
int errno_of(DWORD error) {
  switch (error) {
    case ERROR_INVALID_HANDLE:
    case ERROR_ACCESS_DENIED:  // open for reading only
      return EBADF;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:  // the pipe's reader is gone
      return EPIPE;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    default:
      return EIO;
  }
}

// Only a pipe set not to wait is ever found full (a blocking write simply
// blocks), and Windows tells nobody when a pipe's reader makes room: an
// anonymous pipe has no readiness to wait for. The writer pauses for a
// millisecond and lets the next write tell.
void pause_for_room() { Sleep(1); }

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

// ---- File descriptors and the C streams

// WriteFile on the descriptor's handle rather than the C runtime's _write: a
// pipe set not to wait (PIPE_NOWAIT, as os.set_blocking makes it) that is
// full takes nothing and says so plainly, where _write reports ENOSPC, or
// EINVAL under Wine, which tell nothing apart. Raw bytes, as the interpreter
// writes them: it sets its standard descriptors to binary mode anyway.
// No signal cuts a write short: a console's Ctrl-C runs its handler in a
// thread of its own, and the check is never asked.
int write_all(int fd, std::string_view bytes, SignalCheck*) {
  const HANDLE handle = handle_of(fd);
  if (handle == INVALID_HANDLE_VALUE) {
    return EBADF;
  }
  DWORD chunk_limit = kMaxChunk;
  while (!bytes.empty()) {
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), chunk_limit));
    DWORD written = 0;
    if (!WriteFile(handle, bytes.data(), chunk, &written, nullptr)) {
      return errno_of(GetLastError());
    }
    if (written == 0) {
      // Only a full pipe set not to wait takes nothing without failing. It
      // may take a write only whole, and never one larger than its buffer:
      // the writes are halved until they fit. What was written so far stays,
      // and the rest follows, so that no line is left half written.
      if (GetFileType(handle) != FILE_TYPE_PIPE) {
        return EIO;
      }
      chunk_limit = std::max<DWORD>(chunk / 2, 1);
      pause_for_room();
      continue;
    }
    bytes.remove_prefix(written);
  }
  return 0;
}

bool writes_never_wait_for_a_reader(int fd) {
  const HANDLE handle = handle_of(fd);
  if (handle == INVALID_HANDLE_VALUE) {
    return false;
  }
  switch (GetFileType(handle)) {
    case FILE_TYPE_DISK:
      return true;
    case FILE_TYPE_CHAR: {
      // The null device, and any other character device but a console,
      // which holds writes while its output is paused.
      DWORD mode = 0;
      return GetConsoleMode(handle, &mode) == 0;
    }
    default:
      return false;
  }
}

// The C runtime's own lock of the stream.
StreamLock::StreamLock(std::FILE* stream) : stream_(stream) { _lock_file(stream_); }

StreamLock::~StreamLock() { _unlock_file(stream_); }

void StreamLock::let_go() { _unlock_file(stream_); }

void StreamLock::take_back() { _lock_file(stream_); }

std::string describe_errno(int error_number) {
  char buffer[256] = {};
  return strerror_s(buffer, sizeof buffer, error_number) == 0 ? buffer : "Unknown error";
}

// ---- The process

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

// Frames without names would tell little, and naming them needs the debug
// help library and the module's symbols, which a wheel does not ship.
bool native_backtrace_available() { return false; }

void write_native_backtrace(int) {}

// ---- Randomness

bool fill_from_system_random(void* bytes, std::size_t size) {
  auto* at = static_cast<unsigned char*>(bytes);
  while (size > 0) {
    // The call takes a 32-bit count.
    const auto chunk = static_cast<ULONG>(std::min<std::size_t>(size, 1U << 30));
    if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, at, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
      return false;
    }
    at += chunk;
    size -= chunk;
  }
  return true;
}

bool copy_process_start_random(void*) { return false; }

}  // namespace morvex
