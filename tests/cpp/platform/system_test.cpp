// Tests of what the core asks of the operating system.
#include "core/platform/system.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

#include "support/captured_fd.hpp"
#include "support/descriptors.hpp"

#if defined(_WIN32)
#include <windows.h>
#elif defined(__linux__)
#include <sys/prctl.h>
#endif

namespace morvex {
namespace {

// ---- Which descriptors take writes without waiting for a reader

using test_support::close_descriptor;

TEST(FdKindTest, AFileAndTheNullDeviceNeverWait) {
  const test_support::CapturedFd file;
  EXPECT_TRUE(writes_never_wait_for_a_reader(file.fd()));
  const int null_fd = test_support::open_null_device(true);
  ASSERT_GE(null_fd, 0);
  EXPECT_TRUE(writes_never_wait_for_a_reader(null_fd));
  close_descriptor(null_fd);
}

TEST(FdKindTest, APipeAndAClosedDescriptorMayWait) {
  const test_support::Pipe pipe = test_support::open_pipe(4096);
  EXPECT_FALSE(writes_never_wait_for_a_reader(pipe.write_fd));
  close_descriptor(pipe.read_fd);
  close_descriptor(pipe.write_fd);
  // Closed now: nothing can be told of it.
  EXPECT_FALSE(writes_never_wait_for_a_reader(pipe.write_fd));
}

// ---- The system's descriptions of error numbers

// The texts that the module's messages show for the failures users meet.
TEST(ErrorTextTest, DescribesTheCommonWriteFailures) {
  EXPECT_EQ(describe_errno(EBADF), "Bad file descriptor");
  EXPECT_EQ(describe_errno(ENOSPC), "No space left on device");
}

TEST(ErrorTextTest, AnUnknownNumberStillGetsAText) { EXPECT_FALSE(describe_errno(987654).empty()); }

// ---- The calling thread's name as the system keeps it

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

// ---- The native call stack written for reports of fatal errors

TEST(NativeBacktraceTest, WritesFramesWhereAvailableAndNothingElsewhere) {
#if defined(__GLIBC__) || defined(__APPLE__)
  EXPECT_TRUE(native_backtrace_available());
#elif defined(_WIN32)
  EXPECT_FALSE(native_backtrace_available());
#endif
  test_support::CapturedFd capture;
  write_native_backtrace(capture.fd());
  const auto lines = test_support::split_lines(capture.contents());
  if (native_backtrace_available()) {
    // This test's frame and the test runner's below it, one a line.
    EXPECT_GE(lines.size(), 3u);
  } else {
    EXPECT_TRUE(lines.empty());
  }
}

// ---- The system's random source: every byte asked for is drawn

// Sizes around the limits of the sources: getentropy's 256 bytes a call, and
// a size that takes a source several reads.
class SystemRandomSizeTest : public ::testing::TestWithParam<std::size_t> {};

TEST_P(SystemRandomSizeTest, FillsEveryByte) {
  const std::size_t size = GetParam();
  // Two draws into buffers that start alike: a byte that the source left
  // alone stays equal in both, where random bytes agree one time in 256.
  std::vector<unsigned char> first(size, 0xa5);
  std::vector<unsigned char> second(size, 0xa5);
  ASSERT_TRUE(fill_from_system_random(first.data(), size));
  ASSERT_TRUE(fill_from_system_random(second.data(), size));
  std::size_t equal = 0;
  for (std::size_t k = 0; k < size; ++k) {
    equal += first[k] == second[k] ? 1 : 0;
  }
  EXPECT_LE(equal, size / 32 + 3) << "of " << size;
}

INSTANTIATE_TEST_SUITE_P(Sizes, SystemRandomSizeTest,
                         ::testing::Values(std::size_t{16}, std::size_t{255}, std::size_t{257},
                                           std::size_t{70000}));

TEST(SystemRandomTest, NothingAskedIsNothingDrawn) {
  unsigned char untouched = 0x5a;
  ASSERT_TRUE(fill_from_system_random(&untouched, 0));
  EXPECT_EQ(untouched, 0x5a);
}

// Linux gives every process random bytes at its start, read alike by every
// library of the process; other systems give none.
TEST(SystemRandomTest, TheProcessStartBytesAreTheSameAtEveryRead) {
  std::array<unsigned char, kProcessStartRandomSize> first{};
#if defined(__linux__)
  std::array<unsigned char, kProcessStartRandomSize> second{};
  ASSERT_TRUE(copy_process_start_random(first.data()));
  ASSERT_TRUE(copy_process_start_random(second.data()));
  EXPECT_EQ(first, second);
  EXPECT_NE(first, (std::array<unsigned char, kProcessStartRandomSize>{}));
#else
  EXPECT_FALSE(copy_process_start_random(first.data()));
#endif
}

}  // namespace
}  // namespace morvex
