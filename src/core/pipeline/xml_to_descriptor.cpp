// The export's text written to a file descriptor, batch by batch.
#include "core/pipeline/xml_to_descriptor.hpp"

#include <cerrno>
#include <string>

#include "core/platform/system.hpp"

namespace morvex {

namespace {

// Asks the hook of a write whether it goes on after a signal cut it short.
class SignalsToHook final : public SignalCheck {
 public:
  explicit SignalsToHook(BlockingHook& hook) : hook_(hook) {}
  bool go_on() override { return hook_.go_on_after_signal(); }

 private:
  BlockingHook& hook_;
};

// Returns 0 or the errno of the failed write (EINTR when the hook said stop).
int write_through(int fd, std::string_view bytes, BlockingHook* hook) {
  if (hook == nullptr) {
    return write_all(fd, bytes);
  }
  const BlockingRegion blocking(hook);
  if (!blocking.go_on()) {
    return EINTR;
  }
  SignalsToHook signals(*hook);
  return write_all(fd, bytes, &signals);
}

}  // namespace

Status<> XmlToDescriptor::write(std::string_view bytes) {
  failed_errno_ = write_through(fd_, bytes, hook_);
  if (failed_errno_ == 0) {
    return {};
  }
  const std::string message = "failed writing the XML: " + describe_errno(failed_errno_);
  return failed_errno_ == EINTR ? Error::interrupted(message) : Error::fatal(message);
}

}  // namespace morvex
