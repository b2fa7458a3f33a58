// Tests of the export streamed to a descriptor: a file or a pipe gets the kept text, batch by
// batch.
#include "core/pipeline/xml_to_descriptor.hpp"

#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <fcntl.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

#include "core/platform/system.hpp"
#include "core/xml/tree_export.hpp"
#include "support/captured_fd.hpp"
#include "support/descriptors.hpp"
#include "support/tree_fixtures.hpp"

namespace morvex {
namespace {

using test_support::build_tree;
using test_support::CapturedFd;
using test_support::NodeSpec;

// A tree whose text takes about 40 batches: 100,000 leaves in groups of
// three.
Tree wide_tree() {
  std::vector<std::vector<NodeSpec>> specs(2);
  for (int k = 0; k < 100000; ++k) {
    specs[0].push_back(NodeSpec{"mot" + std::to_string(k)});
  }
  for (std::uint64_t k = 0; k + 2 < specs[0].size(); k += 3) {
    specs[1].push_back(NodeSpec{"GN", {k, k + 1, k + 2}});
  }
  return build_tree(specs);
}

std::string kept_text(const Tree& tree) {
  return std::string(export_tree_xml(tree, NoLines{}).value().view());
}

// Counts the batches it is told of; says stop before the one numbered
// `stop_at` (from 1), if any.
class CountingHook final : public BlockingHook {
 public:
  explicit CountingHook(int stop_at = 0) : stop_at_(stop_at) {}

  bool before_blocking() noexcept override { return ++before_ != stop_at_; }
  void after_blocking() noexcept override { ++after_; }
  bool go_on_after_signal() noexcept override { return true; }

  int before() const { return before_; }
  int after() const { return after_; }

 private:
  int stop_at_;
  int before_ = 0;
  int after_ = 0;
};

TEST(XmlToDescriptorTest, AFileGetsTheKeptTextWithTheHookToldAroundEachBatch) {
  const Tree tree = wide_tree();
  const std::string kept = kept_text(tree);
  ASSERT_GT(kept.size(), 30 * XmlSink::kBatch);
  CapturedFd file;
  CountingHook hook;
  XmlToDescriptor sink(file.fd(), &hook);
  ASSERT_TRUE(export_tree_xml(tree, NoLines{}, sink));
  EXPECT_EQ(sink.failed_errno(), 0);
  // Compared as a boolean: a diff of megabytes would take too long to print.
  EXPECT_TRUE(file.contents() == kept);
  EXPECT_GE(hook.before(), static_cast<int>(kept.size() / (2 * XmlSink::kBatch)));
  EXPECT_EQ(hook.after(), hook.before());
}

TEST(XmlToDescriptorTest, AHookThatSaysStopEndsTheTextAtABatch) {
  const Tree tree = wide_tree();
  CapturedFd file;
  CountingHook hook(3);
  XmlToDescriptor sink(file.fd(), &hook);
  const Status<> exported = export_tree_xml(tree, NoLines{}, sink);
  ASSERT_FALSE(exported);
  EXPECT_EQ(exported.error().kind(), ErrorKind::kInterrupted);
  EXPECT_EQ(sink.failed_errno(), EINTR);
  EXPECT_EQ(hook.before(), 3);
  EXPECT_EQ(hook.after(), 3);
  // Two batches written, whole, and nothing after them.
  const std::string written = file.contents();
  EXPECT_GE(written.size(), 2 * XmlSink::kBatch);
  EXPECT_TRUE(kept_text(tree).starts_with(written));
}

#if !defined(_WIN32)
TEST(XmlToDescriptorTest, APipeGetsTheKeptTextAsItsReaderReads) {
  const Tree tree = wide_tree();
  // Smaller than a batch: every write waits for the reader.
  const test_support::Pipe pipe = test_support::open_pipe(4096);
  std::string received;
  std::thread reader([&] {
    char chunk[8192];
    for (ssize_t got; (got = ::read(pipe.read_fd, chunk, sizeof chunk)) > 0;) {
      received.append(chunk, static_cast<std::size_t>(got));
    }
  });
  XmlToDescriptor sink(pipe.write_fd, nullptr);
  const Status<> exported = export_tree_xml(tree, NoLines{}, sink);
  test_support::close_descriptor(pipe.write_fd);
  reader.join();
  test_support::close_descriptor(pipe.read_fd);
  ASSERT_TRUE(exported);
  EXPECT_TRUE(received == kept_text(tree));
}

TEST(XmlToDescriptorTest, AFailedWriteKeepsItsErrno) {
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  XmlToDescriptor sink(full, nullptr);
  const Status<> exported = export_tree_xml(wide_tree(), NoLines{}, sink);
  ::close(full);
  ASSERT_FALSE(exported);
  EXPECT_EQ(sink.failed_errno(), ENOSPC);
  EXPECT_EQ(exported.error().message(), "failed writing the XML: " + describe_errno(ENOSPC));
}
#endif

}  // namespace
}  // namespace morvex
