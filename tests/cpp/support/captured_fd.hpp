// A temporary file descriptor whose written bytes a test can read back.
#pragma once

#include <string>
#include <vector>

namespace morvex::test_support {

// An anonymous temporary file, open for writing and reading, removed when the
// object dies.
class CapturedFd {
 public:
  CapturedFd();
  CapturedFd(const CapturedFd&) = delete;
  CapturedFd& operator=(const CapturedFd&) = delete;
  ~CapturedFd();

  // The descriptor to hand to the code under test.
  int fd() const { return fd_; }

  // Every byte written to fd() so far.
  std::string contents() const;

  // Forgets what was written: the file is emptied and writes start over at
  // its beginning.
  void clear();

 private:
  int fd_;
};

// `text` cut after every "\n", without the line feeds; a last piece not ended
// by "\n" is kept as a line of its own.
std::vector<std::string> split_lines(const std::string& text);

}  // namespace morvex::test_support
