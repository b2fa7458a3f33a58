// Everything the core asks of the operating system, in a POSIX and a Windows form.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

// One header, and one implementation file per system (system_posix.cpp,
// system_windows.cpp; the build takes the target's): porting the core to
// another system means writing one file against this contract.
namespace morvex {

// ---- File descriptors and the C streams

// Asked by write_all each time a signal may have cut a write or a wait short:
// after a call failed with EINTR, and after a write to a blocking descriptor
// that took only part of its bytes (as a signal makes it; so does a
// descriptor that fails at the next write).
class SignalCheck {
 public:
  // Whether the write goes on.
  virtual bool go_on() = 0;

 protected:
  ~SignalCheck() = default;
};

// Writes all of `bytes` to `fd`, retrying short writes and interrupted calls,
// and waiting for room when a non-blocking descriptor is full. With a
// `check`, each retry after a signal is the check's to allow.
// Returns 0, or the errno of the call that failed (EIO for a descriptor that
// accepts nothing without saying why, which would otherwise loop forever;
// EINTR when the check said stop). On Windows no signal cuts a write short,
// and the check is never asked.
int write_all(int fd, std::string_view bytes, SignalCheck* check = nullptr);

// Whether writes to `fd` can never wait for another thread or process to read
// them: true for a regular file and for the null device, false for a pipe, a
// socket, a terminal and anything that cannot be told.
bool writes_never_wait_for_a_reader(int fd);

// Holds the lock of a C stream (stdout, stderr), which every stdio writer of
// the process takes too, so that what is written under it never interleaves
// with another writer's text.
class StreamLock {
 public:
  explicit StreamLock(std::FILE* stream);
  StreamLock(const StreamLock&) = delete;
  StreamLock& operator=(const StreamLock&) = delete;
  ~StreamLock();

  // Lets the lock go, and takes it back, for a holder that must wait on
  // something else meanwhile; the lock is held again before the object dies.
  void let_go();
  void take_back();

 private:
  std::FILE* stream_;
};

// The C library's text for `error_number` (an errno value), such as "No space
// left on device"; "Unknown error" when it has none.
std::string describe_errno(int error_number);

// ---- The process, as reports of fatal errors tell of it

// The name the system keeps for the calling thread (on Linux, the process's
// name for its first thread), as UTF-8; empty when it has none or cannot tell.
std::string current_thread_name();

// Whether this build can write the native call stack: with glibc and on
// Apple's systems; not with musl, which has no backtrace, nor on Windows.
bool native_backtrace_available();

// Writes the calling thread's native call stack to `fd`, one frame a line,
// when available; else writes nothing. Failures are ignored: it serves the
// report of an error that already failed.
void write_native_backtrace(int fd);

// ---- Randomness

// Fills `size` bytes at `bytes` from the system's cryptographic random source
// (arc4random_buf on Apple's systems, the getrandom system call, else
// /dev/urandom, on other POSIX systems; BCryptGenRandom on Windows). Returns
// false when no source could give them all.
bool fill_from_system_random(void* bytes, std::size_t size);

// The size of the random bytes a process is given at its start.
inline constexpr std::size_t kProcessStartRandomSize = 16;

// Copies to `bytes` the kProcessStartRandomSize random bytes that the kernel
// gives each process at its start (Linux's AT_RANDOM), the same for every
// library of the process; false where the system gives none.
bool copy_process_start_random(void* bytes);

}  // namespace morvex
