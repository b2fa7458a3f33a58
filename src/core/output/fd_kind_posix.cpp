// What kind of file a descriptor writes to, through fstat.
#include "core/output/fd_kind.hpp"

#include <sys/stat.h>

namespace morvex {

namespace {

// The null device's number, looked up once; 0 when it cannot be.
dev_t null_device() {
  static const dev_t device = [] {
    struct stat status {};
    return ::stat("/dev/null", &status) == 0 && S_ISCHR(status.st_mode) ? status.st_rdev : dev_t{0};
  }();
  return device;
}

}  // namespace

bool writes_never_wait_for_a_reader(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    return false;
  }
  if (S_ISREG(status.st_mode)) {
    return true;
  }
  return S_ISCHR(status.st_mode) && status.st_rdev != 0 && status.st_rdev == null_device();
}

}  // namespace morvex
