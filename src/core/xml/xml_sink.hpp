// Where an export's text goes when it is handed on as it is written, rather than kept whole.
#pragma once

#include <cstddef>
#include <string_view>

#include "core/base/result.hpp"

namespace morvex {

// Takes the text of an export in batches, in order: each about kBatch bytes,
// more only when one element's lines take more, so that the export holds a
// bounded amount of memory whatever the tree's size. A failed write fails the
// export with the sink's error, and no batch follows it.
class XmlSink {
 public:
  // The bytes gathered before they are handed on: the batch size of the
  // diagnostic lines too.
  static constexpr std::size_t kBatch = 64 * 1024;

  virtual Status<> write(std::string_view bytes) = 0;

 protected:
  ~XmlSink() = default;
};

}  // namespace morvex
