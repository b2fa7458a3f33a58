// The engine and the export in one run, over the sink the request chooses.
#include "core/pipeline/pipeline.hpp"

#include <type_traits>
#include <utility>

#include "core/engine/engine.hpp"
#include "core/output/diagnostic_output.hpp"
#include "core/pipeline/xml_to_descriptor.hpp"
#include "core/xml/tree_export.hpp"

namespace morvex {

namespace {

// The failure of a run whose lines go to `out` (or nowhere, for null), with
// the errno of its failed write when there is one: a failed write fails
// every later line with an error that only names it.
PipelineError failure(Error error, const DiagnosticOutput* out) {
  return PipelineError{std::move(error), out != nullptr ? out->failed_errno() : 0};
}

// The failure of an export whose text went to `sink`: the XML's write, when
// that is what failed, or else as `failure` says.
PipelineError export_failure(Error error, const XmlToDescriptor& sink,
                             const DiagnosticOutput* out) {
  if (sink.failed_errno() != 0) {
    return PipelineError{std::move(error), sink.failed_errno(), true};
  }
  return failure(std::move(error), out);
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
  PipelineResult result{std::move(tree).value(), std::nullopt, {}, {}};
  // The XML is streamed to its descriptor unless the lines go there too,
  // which then receives it whole after them.
  if (request.xml == PipelineRequest::Xml::kToDescriptor && request.xml_fd != request.trace_fd) {
    XmlToDescriptor sink(request.xml_fd, request.hook);
    Status<> exported = [&] {
      if constexpr (Sink::kLines) {
        return export_tree_xml(result.tree, *out, sink);
      } else {
        return export_tree_xml(result.tree, NoLines{}, sink);
      }
    }();
    if (!exported) {
      return export_failure(std::move(exported).error(), sink, out);
    }
  } else if (request.xml != PipelineRequest::Xml::kNone) {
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
    } else {
      XmlToDescriptor sink(request.xml_fd, request.hook);
      if (Status<> written = sink.write(xml.value().view()); !written) {
        return export_failure(std::move(written).error(), sink, out);
      }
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
