// Tests of the calling thread's name as the system keeps it.
#include "core/process/thread_name.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#if defined(_WIN32)
#include <windows.h>
#elif defined(__linux__)
#include <sys/prctl.h>
#endif

namespace morvex {
namespace {

// Names the calling thread as the system's own calls do, and reports whether
// it could.
bool name_this_thread(const char* utf8_name, const wchar_t* wide_name) {
#if defined(_WIN32)
  static_cast<void>(utf8_name);
  // From Windows 10 on, and not declared for older targets: looked up.
  using SetThreadDescriptionFunction = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  const auto set_description =
      reinterpret_cast<SetThreadDescriptionFunction>(reinterpret_cast<void (*)()>(
          GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
  return set_description != nullptr && SUCCEEDED(set_description(GetCurrentThread(), wide_name));
#elif defined(__linux__)
  static_cast<void>(wide_name);
  return ::prctl(PR_SET_NAME, utf8_name) == 0;
#else
  static_cast<void>(utf8_name);
  static_cast<void>(wide_name);
  return false;
#endif
}

struct NameCase {
  const char* label;
  const char* utf8;
  const wchar_t* wide;
};

class ThreadNameTest : public ::testing::TestWithParam<NameCase> {};

// A new thread, so that the test run's own threads keep their names.
TEST_P(ThreadNameTest, ReadsBackTheNameGivenToTheThread) {
  bool named = false;
  std::string read_back;
  std::thread([&] {
    named = name_this_thread(GetParam().utf8, GetParam().wide);
    read_back = current_thread_name();
  }).join();
  if (!named) {
    GTEST_SKIP() << "this system cannot name a thread";
  }
  EXPECT_EQ(read_back, GetParam().utf8);
}

INSTANTIATE_TEST_SUITE_P(
    Names, ThreadNameTest,
    ::testing::Values(NameCase{"Ascii", "morvex-worker", L"morvex-worker"},
                      // Linux keeps 15 bytes; Windows's UTF-16 comes back as UTF-8.
                      NameCase{"Accented",
                               "t\xc3\xa2"
                               "che",
                               L"t\u00e2che"}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace morvex
