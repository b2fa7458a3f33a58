// Batched, locked writing of diagnostic lines to a file descriptor.
#include "core/diagnostic_output.hpp"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

namespace morvex {

namespace {

// strerror_r comes in a GNU flavour returning the text and an XSI flavour
// filling the buffer; these overloads accept whichever the C library has.
[[maybe_unused]] const char* strerror_text(int result, const char* buffer) {
  return result == 0 ? buffer : "Unknown error";
}
[[maybe_unused]] const char* strerror_text(const char* result, const char*) { return result; }

std::string describe_errno(int error_number) {
  char buffer[256] = {};
  return strerror_text(strerror_r(error_number, buffer, sizeof buffer), buffer);
}

// Holds the C standard output stream's lock, which every stdio writer of the
// process takes too, so our batches and their lines never interleave.
class StdoutLock {
 public:
  StdoutLock() { flockfile(stdout); }
  StdoutLock(const StdoutLock&) = delete;
  StdoutLock& operator=(const StdoutLock&) = delete;
  ~StdoutLock() { funlockfile(stdout); }
};

// Writes all of `bytes`, retrying short writes and interrupted calls. Returns
// 0 or the errno of the failed call.
int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return errno;
    }
    if (written == 0) {
      // A descriptor that accepts nothing without reporting why would loop
      // forever; call it an I/O error.
      return EIO;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

}  // namespace

DiagnosticOutput::DiagnosticOutput(int fd) : fd_(fd) {}

DiagnosticOutput::~DiagnosticOutput() {
  if (failed_errno_ == 0) {
    write_complete_lines();
  }
}

DiagnosticOutput& DiagnosticOutput::append(std::string_view text) {
  if (failed_errno_ != 0) {
    return *this;
  }
  // Make room by writing the complete lines first, so the buffer only grows
  // past its capacity for a single line longer than it.
  if (line_start_ > 0 && buffer_.size() + text.size() > kCapacity) {
    write_complete_lines();
    if (failed_errno_ != 0) {
      return *this;
    }
  }
  if (buffer_.capacity() < kCapacity) {
    buffer_.reserve(kCapacity);
  }
  buffer_.append(text);
  return *this;
}

DiagnosticOutput& DiagnosticOutput::append(std::uint64_t number) {
  char digits[20];
  const auto result = std::to_chars(digits, digits + sizeof digits, number);
  return append(std::string_view(digits, static_cast<std::size_t>(result.ptr - digits)));
}

Status<> DiagnosticOutput::end_line() {
  if (failed_errno_ != 0) {
    return status();
  }
  buffer_.push_back('\n');
  line_start_ = buffer_.size();
  if (line_start_ >= kCapacity) {
    write_complete_lines();
  }
  return status();
}

Status<> DiagnosticOutput::finish() {
  if (failed_errno_ == 0) {
    write_complete_lines();
  }
  return status();
}

void DiagnosticOutput::write_complete_lines() {
  if (line_start_ == 0) {
    return;
  }
  {
    StdoutLock lock;
    // Whatever stdio holds was printed before us and must come out first. Its
    // own failure concerns its own writer: ours is reported by our write.
    std::fflush(stdout);
    failed_errno_ = write_all(fd_, std::string_view(buffer_).substr(0, line_start_));
  }
  if (failed_errno_ != 0) {
    // Dropped, not kept for a retry: nothing may be printed twice.
    std::string().swap(buffer_);
    line_start_ = 0;
    return;
  }
  buffer_.erase(0, line_start_);
  line_start_ = 0;
  // A long line grew the buffer; give the memory back once it is written.
  if (buffer_.capacity() > 2 * kCapacity && buffer_.size() <= kCapacity) {
    std::string smaller;
    smaller.reserve(kCapacity);
    smaller.append(buffer_);
    buffer_.swap(smaller);
  }
}

Status<> DiagnosticOutput::status() const {
  if (failed_errno_ == 0) {
    return {};
  }
  return Error::fatal("failed printing to stdout: " + describe_errno(failed_errno_));
}

}  // namespace morvex
