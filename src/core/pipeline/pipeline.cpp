// The engine and the export in one run, over the sink the request chooses.
#include "core/pipeline/pipeline.hpp"

#include <cerrno>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "core/engine/engine.hpp"
#include "core/output/diagnostic_output.hpp"
#include "core/platform/system.hpp"
#include "core/xml/tree_export.hpp"

namespace morvex {

namespace {

// The failure of a run whose lines go to `out` (or nowhere, for null), with
// the errno of its failed write when there is one: a failed write fails
// every later line with an error that only names it.
PipelineError failure(Error error, const DiagnosticOutput* out) {
  return PipelineError{std::move(error), out != nullptr ? out->failed_errno() : 0};
}

// Asks the hook of a write whether it goes on after a signal cut it short.
class SignalsToHook final : public SignalCheck {
 public:
  explicit SignalsToHook(BlockingHook& hook) : hook_(hook) {}
  bool go_on() override { return hook_.go_on_after_signal(); }

 private:
  BlockingHook& hook_;
};

// Writes the XML to its descriptor, the request's hook told around it.
// Returns 0 or the errno of the failed write (EINTR when the hook said stop).
// The hook is asked only after a write cut short, so a regular file costs it
// nothing: no system call is spent on telling one apart.
int write_xml(const PipelineRequest& request, std::string_view bytes) {
  if (request.hook == nullptr) {
    return write_all(request.xml_fd, bytes);
  }
  const BlockingRegion blocking(request.hook);
  if (!blocking.go_on()) {
    return EINTR;
  }
  SignalsToHook signals(*request.hook);
  return write_all(request.xml_fd, bytes, &signals);
}

// `rules` is a RuleMap to take over, or PreparedRules to read.
template <class Rules, class Sink>
Result<PipelineResult, PipelineError> run_with(TextList&& tokens, Rules&& rules,
                                               const PipelineRequest& request, Sink& sink) {
  DiagnosticOutput* out = nullptr;
  if constexpr (Sink::kLines) {
    out = &sink.lines();
  }
  Result<Tree> tree = run_engine(std::move(tokens), std::forward<Rules>(rules), sink);
  if (!tree) {
    return failure(std::move(tree).error(), out);
  }
  PipelineResult result{std::move(tree).value(), std::nullopt, {}};
  if (request.xml != PipelineRequest::Xml::kNone) {
    Result<XmlText> xml = [&] {
      if constexpr (Sink::kLines) {
        return export_tree_xml(result.tree, *out);
      } else {
        return export_tree_xml(result.tree, NoLines{});
      }
    }();
    if (!xml) {
      return failure(std::move(xml).error(), out);
    }
    if (request.xml == PipelineRequest::Xml::kKept) {
      result.xml = std::move(xml).value();
    } else if (const int error_number = write_xml(request, xml.value().view()); error_number != 0) {
      const std::string message = "failed writing the XML: " + describe_errno(error_number);
      return PipelineError{
          error_number == EINTR ? Error::interrupted(message) : Error::fatal(message), error_number,
          true};
    }
  }
  if constexpr (Sink::kLines) {
    if (Status<> finished = out->finish(); !finished) {
      return failure(std::move(finished).error(), out);
    }
  }
  if constexpr (std::is_base_of_v<MatchRecords, Sink>) {
    result.leaf_labels = std::move(static_cast<MatchRecords&>(sink)).take_leaf_labels();
    result.matches = std::move(sink).take();
  }
  return result;
}

}  // namespace

Result<PipelineResult, PipelineError> run_pipeline(TextList&& tokens, RuleMap&& rules,
                                                   const PipelineRequest& request) {
  if (request.trace_fd < 0) {
    if (request.matches) {
      MatchRecords sink;
      return run_with(std::move(tokens), std::move(rules), request, sink);
    }
    NoLines sink;
    return run_with(std::move(tokens), std::move(rules), request, sink);
  }
  DiagnosticOutput out(request.trace_fd, request.hook);
  if (request.matches) {
    LinesAndMatchRecords sink(out);
    return run_with(std::move(tokens), std::move(rules), request, sink);
  }
  LinesSink sink(out);
  return run_with(std::move(tokens), std::move(rules), request, sink);
}

Result<PipelineResult, PipelineError> run_pipeline(TextList&& tokens, const PreparedRules& rules,
                                                   const PipelineRequest& request) {
  if (request.matches) {
    MatchRecords sink(request.leaf_labels);
    return run_with(std::move(tokens), rules, request, sink);
  }
  NoLines sink;
  return run_with(std::move(tokens), rules, request, sink);
}

}  // namespace morvex
