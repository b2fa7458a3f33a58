// The export's text written to a file descriptor, batch by batch.
#pragma once

#include <string_view>

#include "core/base/result.hpp"
#include "core/output/blocking_hook.hpp"
#include "core/xml/xml_sink.hpp"

namespace morvex {

// Writes each batch to `fd` whole, retrying short writes. `hook`, if any, is
// told around each batch, may stop the output before one, and is asked
// whether to go on when a signal cuts a write short; it is not asked
// otherwise, so a regular file costs it no system call. A failed write fails
// with "failed writing the XML: " and the system's description of its errno
// (of kind ErrorKind::kInterrupted when the hook said stop, its errno EINTR);
// what was written before stays written, and the errno is kept.
class XmlToDescriptor final : public XmlSink {
 public:
  XmlToDescriptor(int fd, BlockingHook* hook) : fd_(fd), hook_(hook) {}

  Status<> write(std::string_view bytes) override;

  // The errno of the write that failed, or 0.
  int failed_errno() const { return failed_errno_; }

 private:
  int fd_;
  BlockingHook* hook_;
  int failed_errno_ = 0;
};

}  // namespace morvex
