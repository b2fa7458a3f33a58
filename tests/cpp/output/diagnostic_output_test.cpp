// Tests of the batched diagnostic writer: exact bytes, batching, bounds, failures.
#include "core/output/diagnostic_output.hpp"

#include <gtest/gtest.h>
#if defined(_WIN32)
#include <io.h>
#else
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/captured_fd.hpp"
#include "support/descriptors.hpp"

namespace morvex {
namespace {

using test_support::CapturedFd;
using test_support::close_descriptor;
using test_support::open_null_device;
using test_support::open_pipe;
using test_support::Pipe;

constexpr std::size_t kCapacity = DiagnosticOutput::kCapacity;

struct NumberCase {
  std::uint64_t number;
  const char* text;
};

class NumberFormatTest : public ::testing::TestWithParam<NumberCase> {};

// Enough numbered lines to fill a small pipe many times over.
constexpr int kNumberedLines = 30000;

std::string numbered_lines(int count) {
  std::string lines;
  for (int k = 0; k < count; ++k) {
    lines += "window line " + std::to_string(k) + "\n";
  }
  return lines;
}

// Writes numbered_lines(count) through a DiagnosticOutput on `fd`, then closes
// `fd` so that the reader sees the end; true when every write succeeded.
bool write_numbered_lines(int fd, int count) {
  bool all = true;
  {
    DiagnosticOutput out(fd);
    for (int k = 0; k < count && all; ++k) {
      all = static_cast<bool>(out.append("window line ").append(std::uint64_t(k)).end_line());
    }
    all = all && out.finish();
  }
  close_descriptor(fd);
  return all;
}

TEST_P(NumberFormatTest, PrintsPlainDecimal) {
  CapturedFd capture;
  {
    DiagnosticOutput out(capture.fd());
    ASSERT_TRUE(out.append("n=").append(GetParam().number).end_line());
    ASSERT_TRUE(out.finish());
  }
  EXPECT_EQ(capture.contents(), std::string("n=") + GetParam().text + "\n");
}

INSTANTIATE_TEST_SUITE_P(Numbers, NumberFormatTest,
                         ::testing::Values(NumberCase{0, "0"}, NumberCase{7, "7"},
                                           NumberCase{1000000, "1000000"},
                                           NumberCase{UINT64_MAX, "18446744073709551615"}));

TEST(DiagnosticOutputTest, GathersShortLinesUntilFinish) {
  CapturedFd capture;
  DiagnosticOutput out(capture.fd());
  ASSERT_TRUE(out.append("le : DET").end_line());
  ASSERT_TRUE(out.end_line());
  ASSERT_TRUE(out.append("a").append("+").append("b").end_line());
  // Batched: nothing reaches the descriptor line by line.
  EXPECT_EQ(capture.contents(), "");
  ASSERT_TRUE(out.finish());
  EXPECT_EQ(capture.contents(), "le : DET\n\na+b\n");
  // A second finish has nothing left to write.
  ASSERT_TRUE(out.finish());
  EXPECT_EQ(capture.contents(), "le : DET\n\na+b\n");
}

TEST(DiagnosticOutputTest, WritesWholeLinesAndBoundsWhatItHolds) {
  CapturedFd capture;
  DiagnosticOutput out(capture.fd());
  std::string expected;
  for (int k = 0; k < 20000; ++k) {
    const std::string line = "line " + std::to_string(k) + std::string(k % 37, 'x');
    ASSERT_TRUE(out.append(line).end_line());
    expected += line + "\n";
    if (k % 997 == 0) {
      const std::string written = capture.contents();
      ASSERT_EQ(written, expected.substr(0, written.size()));
      ASSERT_TRUE(written.empty() || written.back() == '\n');
      ASSERT_LE(expected.size() - written.size(), kCapacity);
    }
  }
  EXPECT_NE(capture.contents(), "");
  ASSERT_TRUE(out.finish());
  EXPECT_EQ(capture.contents(), expected);
}

TEST(DiagnosticOutputTest, WritesALineLongerThanTheBufferWhole) {
  CapturedFd capture;
  DiagnosticOutput out(capture.fd());
  const std::string before = "before";
  const std::string long_line(3 * kCapacity + 5, 'L');
  ASSERT_TRUE(out.append(before).end_line());
  for (std::size_t at = 0; at < long_line.size(); at += 1000) {
    out.append(std::string_view(long_line).substr(at, 1000));
  }
  // While the long line is being built only the complete line before it
  // may have been written.
  const std::string partial = capture.contents();
  EXPECT_TRUE(partial == "" || partial == before + "\n") << partial.size();
  ASSERT_TRUE(out.end_line());
  EXPECT_EQ(capture.contents(), before + "\n" + long_line + "\n");
  ASSERT_TRUE(out.append("after").end_line());
  ASSERT_TRUE(out.finish());
  EXPECT_EQ(capture.contents(), before + "\n" + long_line + "\nafter\n");
}

// Lines written in place through rooms, mixed with appended lines and with
// lines longer than the whole buffer, come out whole and in order.
TEST(DiagnosticOutputTest, RoomLinesStayWholeAndInOrder) {
  CapturedFd capture;
  DiagnosticOutput out(capture.fd());
  std::string expected;
  DiagnosticOutput::Room room = out.open_room();
  for (int k = 0; k < 12000; ++k) {
    if (k % 1000 == 999) {
      ASSERT_TRUE(out.close_room(room.at));
      ASSERT_TRUE(out.append("appended ").append(std::uint64_t(k)).end_line());
      expected += "appended " + std::to_string(k) + "\n";
      room = out.open_room();
    }
    const std::size_t extra = k % 3000 == 1500 ? kCapacity + 7 : static_cast<std::size_t>(k % 53);
    const std::string line = "room " + std::to_string(k) + std::string(extra, 'x') + "\n";
    if (static_cast<std::size_t>(room.end - room.at) < line.size()) {
      Result<DiagnosticOutput::Room> renewed = out.renew_room(room.at, line.size());
      ASSERT_TRUE(renewed);
      room = renewed.value();
    }
    std::memcpy(room.at, line.data(), line.size());
    room.at += line.size();
    expected += line;
    if (k % 997 == 0) {
      const std::string written = capture.contents();
      ASSERT_EQ(written, expected.substr(0, written.size()));
      ASSERT_TRUE(written.empty() || written.back() == '\n');
    }
  }
  ASSERT_TRUE(out.close_room(room.at));
  ASSERT_TRUE(out.finish());
  EXPECT_EQ(capture.contents(), expected);
}

// Lines around the buffer's size, after some short ones, take every path out
// of the buffer: exactly full, one byte over, a line of exactly its size.
class BufferEdgeTest : public ::testing::TestWithParam<std::size_t> {};

TEST_P(BufferEdgeTest, KeepsEveryLineWholeAndInOrder) {
  CapturedFd capture;
  std::string expected;
  {
    DiagnosticOutput out(capture.fd());
    for (const std::size_t length :
         {std::size_t{3}, GetParam(), std::size_t{0}, GetParam(), std::size_t{5}}) {
      const std::string line(length, static_cast<char>('a' + expected.size() % 26));
      ASSERT_TRUE(out.append(line).end_line());
      expected += line + "\n";
    }
    ASSERT_TRUE(out.finish());
  }
  EXPECT_EQ(capture.contents(), expected);
}

INSTANTIATE_TEST_SUITE_P(Lengths, BufferEdgeTest,
                         ::testing::Values(kCapacity - 5, kCapacity - 4, kCapacity - 1, kCapacity,
                                           kCapacity + 1));

TEST(DiagnosticOutputTest, DestructorWritesCompleteLinesOnly) {
  CapturedFd capture;
  {
    DiagnosticOutput out(capture.fd());
    ASSERT_TRUE(out.append("done").end_line());
    out.append("never ended");
  }
  EXPECT_EQ(capture.contents(), "done\n");
}

TEST(DiagnosticOutputTest, FlushesTheCStandardOutputFirst) {
  CapturedFd capture;
  std::fflush(stdout);
  const int saved_stdout = ::dup(1);
  ASSERT_GE(saved_stdout, 0);
  ASSERT_GE(::dup2(capture.fd(), 1), 0);
  char stdio_buffer[BUFSIZ];
  std::setvbuf(stdout, stdio_buffer, _IOFBF, sizeof stdio_buffer);
  std::fputs("native\n", stdout);
  Status<> status;
  {
    DiagnosticOutput out;
    status = out.append("diagnostic").end_line();
    if (status) {
      status = out.finish();
    }
  }
  std::fflush(stdout);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  ::dup2(saved_stdout, 1);
  ::close(saved_stdout);
  ASSERT_TRUE(status);
  EXPECT_EQ(capture.contents(), "native\ndiagnostic\n");
}

struct FailureCase {
  const char* name;
  int (*open_fd)();
  const char* message;
};

#if !defined(_WIN32)
int open_dev_full() { return ::open("/dev/full", O_WRONLY | O_CLOEXEC); }
#endif

int closed_fd() {
  const int fd = open_null_device(true);
  close_descriptor(fd);
  return fd;
}

class WriteFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(WriteFailureTest, FailsWithTheSystemsDescriptionAndStaysFailed) {
  const int fd = GetParam().open_fd();
  ASSERT_GE(fd, 0);
  const std::string message = GetParam().message;
  {
    DiagnosticOutput out(fd);
    ASSERT_TRUE(out.append("first").end_line());
    Status<> first = out.finish();
    ASSERT_FALSE(first);
    EXPECT_EQ(first.error().kind(), ErrorKind::kFatal);
    EXPECT_EQ(first.error().message(), message);
    // Later lines are dropped and report the same failure.
    Status<> later = out.append("second").end_line();
    ASSERT_FALSE(later);
    EXPECT_EQ(later.error().message(), message);
    Status<> again = out.finish();
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message(), message);
  }
  close_descriptor(fd);
}

TEST_P(WriteFailureTest, FailsDuringALongRunBeforeFinish) {
  const int fd = GetParam().open_fd();
  ASSERT_GE(fd, 0);
  DiagnosticOutput out(fd);
  Status<> status;
  int lines = 0;
  while (status && lines < 100000) {
    status = out.append("line ").append(std::uint64_t(lines++)).end_line();
  }
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message(), GetParam().message);
  EXPECT_LT(lines * 10, 2 * static_cast<int>(kCapacity));
  close_descriptor(fd);
}

TEST_P(WriteFailureTest, RoomFailsWhenRenewedAndStaysFailed) {
  const int fd = GetParam().open_fd();
  ASSERT_GE(fd, 0);
  {
    DiagnosticOutput out(fd);
    constexpr std::string_view kLine = "lower : 0 ; upper : 1 ; len : 1\n";
    DiagnosticOutput::Room room = out.open_room();
    std::size_t written = 0;
    std::optional<Error> failure;
    while (!failure && written < 100 * kCapacity) {
      if (static_cast<std::size_t>(room.end - room.at) < kLine.size()) {
        Result<DiagnosticOutput::Room> renewed = out.renew_room(room.at, kLine.size());
        if (!renewed) {
          failure = renewed.error();
          break;
        }
        room = renewed.value();
      }
      std::memcpy(room.at, kLine.data(), kLine.size());
      room.at += kLine.size();
      written += kLine.size();
    }
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->message(), GetParam().message);
    // The first full buffer is the first write.
    EXPECT_LE(written, kCapacity);
    Status<> closed = out.close_room(room.at);
    ASSERT_FALSE(closed);
    EXPECT_EQ(closed.error().message(), GetParam().message);
  }
  close_descriptor(fd);
}

const FailureCase kWriteFailures[] = {
#if !defined(_WIN32)
    // Windows has no device that is always full.
    {"DevFull", open_dev_full, "failed printing to stdout: No space left on device"},
#endif
    {"ClosedFd", closed_fd, "failed printing to stdout: Bad file descriptor"},
};

INSTANTIATE_TEST_SUITE_P(Failures, WriteFailureTest, ::testing::ValuesIn(kWriteFailures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DiagnosticOutputTest, FailureDoesNotAffectTheNextWriter) {
  {
    DiagnosticOutput failing(closed_fd());
    ASSERT_TRUE(failing.append("lost").end_line());
    ASSERT_FALSE(failing.finish());
  }
  CapturedFd capture;
  DiagnosticOutput out(capture.fd());
  ASSERT_TRUE(out.append("kept").end_line());
  ASSERT_TRUE(out.finish());
  EXPECT_EQ(capture.contents(), "kept\n");
}

// Windows has no signals that interrupt a write.
#if !defined(_WIN32)
extern "C" void ignore_signal(int) {}

// A writer blocked on a full pipe is interrupted again and again, so its
// writes come back short or with EINTR; every byte must still arrive once.
TEST(DiagnosticOutputTest, RetriesShortAndInterruptedWrites) {
  const Pipe pipe = open_pipe(4096);
  const int fds[2] = {pipe.read_fd, pipe.write_fd};
  struct sigaction action = {};
  struct sigaction previous = {};
  action.sa_handler = ignore_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: interrupted writes return early
  ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);

  const std::string expected = numbered_lines(kNumberedLines);
  std::atomic<bool> ok{false};
  std::thread writer([&] { ok = write_numbered_lines(fds[1], kNumberedLines); });
  std::string received;
  char chunk[700];
  for (;;) {
    ::pthread_kill(writer.native_handle(), SIGUSR1);
    const ssize_t got = ::read(fds[0], chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    ASSERT_GE(got, 0);
    if (got == 0) {
      break;
    }
    received.append(chunk, static_cast<std::size_t>(got));
  }
  writer.join();
  close_descriptor(fds[0]);
  ::sigaction(SIGUSR1, &previous, nullptr);
  EXPECT_TRUE(ok);
  EXPECT_EQ(received, expected);
}

// Says stop when asked after a signal, as the binding does when a signal
// handler raises, and records whether it was asked with the C standard output
// stream's lock let go.
class StoppingHook final : public BlockingHook {
 public:
  bool before_blocking() noexcept override { return true; }
  void after_blocking() noexcept override {}
  bool go_on_after_signal() noexcept override {
    std::thread probe([this] {
      if (ftrylockfile(stdout) != 0) {
        stream_lock_was_held = true;
      } else {
        funlockfile(stdout);
      }
    });
    probe.join();
    asked = true;
    return false;
  }

  std::atomic<bool> asked{false};
  bool stream_lock_was_held = false;
};

// A writer waiting on a pipe that nobody reads is interrupted by a signal: it
// asks its hook, outside the stream's lock, and stops when told to, with an
// error of its own kind; what the pipe took stays there, cut anywhere.
TEST(DiagnosticOutputTest, StopsAfterASignalWhenTheHookSaysSo) {
  const Pipe pipe = open_pipe(4096);
  struct sigaction action = {};
  struct sigaction previous = {};
  action.sa_handler = ignore_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: interrupted writes return early
  ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);

  StoppingHook hook;
  std::optional<Status<>> result;
  std::atomic<bool> done{false};
  std::thread writer([&] {
    DiagnosticOutput out(pipe.write_fd, &hook);
    const auto write_lines = [&]() -> Status<> {
      for (int k = 0; k < kNumberedLines; ++k) {
        MORVEX_TRY(out.append("window line ").append(std::uint64_t(k)).end_line());
      }
      return out.finish();
    };
    result.emplace(write_lines());
    done = true;
  });
  while (!done) {
    ::pthread_kill(writer.native_handle(), SIGUSR1);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  writer.join();
  ::sigaction(SIGUSR1, &previous, nullptr);
  close_descriptor(pipe.write_fd);
  std::string received;
  char chunk[4096];
  for (ssize_t got; (got = ::read(pipe.read_fd, chunk, sizeof chunk)) > 0;) {
    received.append(chunk, static_cast<std::size_t>(got));
  }
  close_descriptor(pipe.read_fd);

  ASSERT_TRUE(result.has_value());
  ASSERT_FALSE(*result);
  EXPECT_EQ(result->error().kind(), ErrorKind::kInterrupted);
  EXPECT_EQ(result->error().message(), "stopped printing to stdout: Interrupted system call");
  EXPECT_TRUE(hook.asked);
  EXPECT_FALSE(hook.stream_lock_was_held);
  const std::string expected = numbered_lines(kNumberedLines);
  EXPECT_LT(received.size(), expected.size());
  EXPECT_EQ(expected.compare(0, received.size(), received), 0);
}
#endif

// A full non-blocking pipe answers EAGAIN (on Windows, a short write or
// ENOSPC), part way through a batch: the writer waits for room and goes on,
// so a reader that starts late still gets every line once, whole.
TEST(DiagnosticOutputTest, WaitsForRoomOnAFullNonBlockingPipe) {
  const Pipe pipe = open_pipe(4096);
  const int fds[2] = {pipe.read_fd, pipe.write_fd};
  test_support::make_non_blocking(pipe.write_fd);
  const std::string expected = numbered_lines(kNumberedLines);
  std::atomic<bool> ok{false};
  std::thread writer([&] { ok = write_numbered_lines(fds[1], kNumberedLines); });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::string received;
  char chunk[1000];
  while (const ssize_t got = ::read(fds[0], chunk, sizeof chunk)) {
    ASSERT_GT(got, 0);
    received.append(chunk, static_cast<std::size_t>(got));
  }
  writer.join();
  close_descriptor(fds[0]);
  EXPECT_TRUE(ok);
  // Compared whole, but not printed: a failure tells the sizes only.
  EXPECT_TRUE(received == expected) << received.size() << " of " << expected.size() << " bytes";
}

// Records when the writer tells its hook: how many bytes were waiting in the
// pipe each time, and whether another thread could take the C standard output
// stream's lock then.
class RecordingHook final : public BlockingHook {
 public:
  explicit RecordingHook(int read_end) : read_end_(read_end) {}

  bool before_blocking() noexcept override {
    record(before);
    return true;
  }
  void after_blocking() noexcept override { record(after); }
  bool go_on_after_signal() noexcept override { return true; }

  std::vector<int> before;
  std::vector<int> after;
  bool stream_lock_was_held = false;

 private:
  void record(std::vector<int>& sizes) {
    sizes.push_back(test_support::bytes_waiting(read_end_));
    // Windows's C runtime cannot try a stream's lock without waiting for it.
#if !defined(_WIN32)
    std::thread probe([this] {
      if (ftrylockfile(stdout) != 0) {
        stream_lock_was_held = true;
      } else {
        funlockfile(stdout);
      }
    });
    probe.join();
#endif
  }

  int read_end_;
};

// Writes a few batches and a line longer than the buffer to `fd`; returns
// what it wrote.
std::string write_batches(int fd, BlockingHook* hook) {
  std::string expected;
  DiagnosticOutput out(fd, hook);
  for (int k = 0; k < 20000; ++k) {
    EXPECT_TRUE(out.append("line ").append(std::uint64_t(k)).end_line());
    expected += "line " + std::to_string(k) + "\n";
  }
  const std::string long_line(2 * kCapacity, 'L');
  EXPECT_TRUE(out.append(long_line).end_line());
  expected += long_line + "\n";
  EXPECT_TRUE(out.append("last").end_line());
  expected += "last\n";
  EXPECT_TRUE(out.finish());
  return expected;
}

// Into a pipe, which may block, the hook is told before each write and after
// it, outside the stream's lock: the caller's own lock is given up before the
// stream's is taken and taken back after the stream's is released, so no two
// threads wait on each other.
TEST(DiagnosticOutputTest, TellsItsHookAroundEachWriteToAPipeOutsideTheStreamLock) {
  // Room for everything, so that no reader is needed meanwhile.
  const Pipe pipe = open_pipe(1 << 20);
  const int fds[2] = {pipe.read_fd, pipe.write_fd};
  RecordingHook hook(fds[0]);
  const std::string expected = write_batches(fds[1], &hook);
  close_descriptor(fds[1]);
  std::string received;
  char chunk[4096];
  while (const ssize_t got = ::read(fds[0], chunk, sizeof chunk)) {
    ASSERT_GT(got, 0);
    received.append(chunk, static_cast<std::size_t>(got));
  }
  close_descriptor(fds[0]);
  EXPECT_TRUE(received == expected);
  EXPECT_FALSE(hook.stream_lock_was_held);
  // One pair per write, each write inside its pair: bytes arrive between
  // `before` and `after`, none outside.
  ASSERT_EQ(hook.before.size(), hook.after.size());
  ASSERT_GE(hook.before.size(), 4u);
  EXPECT_EQ(hook.before.front(), 0);
  for (std::size_t k = 0; k < hook.before.size(); ++k) {
    EXPECT_LT(hook.before[k], hook.after[k]) << k;
    if (k + 1 < hook.before.size()) {
      EXPECT_EQ(hook.after[k], hook.before[k + 1]) << k;
    }
  }
  EXPECT_EQ(hook.after.back(), static_cast<int>(expected.size()));
}

// Says stop before the first batch, as the binding does when a signal came
// while its caller computed and the signal's handler raised.
class StopBeforeHook final : public BlockingHook {
 public:
  bool before_blocking() noexcept override {
    ++before;
    return false;
  }
  void after_blocking() noexcept override { ++after; }
  bool go_on_after_signal() noexcept override { return true; }

  int before = 0;
  int after = 0;
};

// The hook's refusal before a batch ends the output there: nothing of the
// batch is written, the caller's lock is still taken back, and every later
// call returns the same interruption.
TEST(DiagnosticOutputTest, StopsBeforeABatchWhenTheHookSaysSo) {
  const Pipe pipe = open_pipe(1 << 20);
  StopBeforeHook hook;
  {
    DiagnosticOutput out(pipe.write_fd, &hook);
    ASSERT_TRUE(out.append("never written").end_line());
    const Status<> first = out.finish();
    ASSERT_FALSE(first);
    EXPECT_EQ(first.error().kind(), ErrorKind::kInterrupted);
    const Status<> again = out.append("dropped").end_line();
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().kind(), ErrorKind::kInterrupted);
    const Status<> last = out.finish();
    ASSERT_FALSE(last);
    EXPECT_EQ(last.error().kind(), ErrorKind::kInterrupted);
  }
  EXPECT_EQ(test_support::bytes_waiting(pipe.read_fd), 0);
  EXPECT_EQ(hook.before, 1);
  EXPECT_EQ(hook.after, 1);
  close_descriptor(pipe.read_fd);
  close_descriptor(pipe.write_fd);
}

// A regular file or the null device takes every write at once: the caller
// keeps its lock.
TEST(DiagnosticOutputTest, LeavesItsHookAloneForAFileOrTheNullDevice) {
  CapturedFd capture;
  RecordingHook file_hook(capture.fd());
  EXPECT_EQ(capture.contents(), write_batches(capture.fd(), &file_hook));
  EXPECT_TRUE(file_hook.before.empty());
  const int null_fd = open_null_device(true);
  ASSERT_GE(null_fd, 0);
  RecordingHook null_hook(null_fd);
  write_batches(null_fd, &null_hook);
  close_descriptor(null_fd);
  EXPECT_TRUE(null_hook.before.empty());
}

}  // namespace
}  // namespace morvex
