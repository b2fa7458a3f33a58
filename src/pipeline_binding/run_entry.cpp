// run: the text checked and tokenized, the engine and the export, with the lock given up.
#include "pipeline_binding/run_entry.hpp"

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "binding/calls/call_gate.hpp"
#include "binding/conversions/arguments.hpp"
#include "binding/conversions/token_list.hpp"
#include "core/pipeline/pipeline.hpp"
#include "core/pipeline/text_check.hpp"
#include "core/platform/system.hpp"
#include "core/text/tokenizer.hpp"
#include "pipeline_binding/analysis_type.hpp"
#include "pipeline_binding/docstrings.hpp"
#include "pipeline_binding/released_lock.hpp"
#include "pipeline_binding/rules_cache.hpp"
#include "pipeline_binding/run_result.hpp"
#include "pipeline_binding/text_input.hpp"

namespace morvex::binding {

namespace {

// The objects of one call, borrowed from its arguments.
struct RunArguments {
  PyObject* text = nullptr;
  PyObject* rules = nullptr;
  PyObject* trace = Py_None;
  int matches = 0;
  int tokens = 0;
  PyObject* xml = Py_True;
  int analysis = 0;
};

Outcome<RunArguments> parse_arguments(PyObject* args, PyObject* kwargs) {
  static const char* const kNames[] = {"text",   "rules", "trace",    "matches",
                                       "tokens", "xml",   "analysis", nullptr};
  RunArguments arguments;
  if (PyArg_ParseTupleAndKeywords(args, kwargs, "OO|$OppOp:run", const_cast<char**>(kNames),
                                  &arguments.text, &arguments.rules, &arguments.trace,
                                  &arguments.matches, &arguments.tokens, &arguments.xml,
                                  &arguments.analysis) == 0) {
    return Failure::fetch();
  }
  return arguments;
}

// A file descriptor given as `object`, an int that is not a bool, for the
// parameter `name`.
Outcome<int> convert_descriptor(PyObject* object, const char* name) {
  if (PyBool_Check(object) || !PyLong_Check(object)) {
    return Failure::raise_new(PyExc_TypeError, std::string("argument '") + name +
                                                   "': a file descriptor (int) was expected");
  }
  const long fd = PyLong_AsLong(object);
  if (fd == -1 && PyErr_Occurred() != nullptr) {
    return Failure::fetch();
  }
  if (fd < 0 || fd > INT_MAX) {
    return Failure::raise_new(PyExc_ValueError, std::string("argument '") + name +
                                                    "': a file descriptor cannot be negative");
  }
  return static_cast<int>(fd);
}

Outcome<PipelineRequest> convert_request(const RunArguments& arguments) {
  PipelineRequest request;
  if (arguments.trace != Py_None) {
    MORVEX_ASSIGN_OR_RETURN(request.trace_fd, convert_descriptor(arguments.trace, "trace"));
  }
  // An analysis is made of the matches, and of the tokens' labels where the
  // rules are prepared (without lines).
  request.matches = arguments.matches != 0 || arguments.analysis != 0;
  request.leaf_labels = arguments.analysis != 0 && request.trace_fd < 0;
  if (arguments.xml == Py_True) {
    request.xml = PipelineRequest::Xml::kKept;
  } else if (arguments.xml == Py_False) {
    request.xml = PipelineRequest::Xml::kNone;
  } else {
    MORVEX_ASSIGN_OR_RETURN(request.xml_fd, convert_descriptor(arguments.xml, "xml"));
    request.xml = PipelineRequest::Xml::kToDescriptor;
  }
  return request;
}

// The OSError of a failed write: errno, the system's description, and as its
// filename the parameter whose descriptor it was ("trace" or "xml").
Failure write_failed(int error_number, const char* parameter) {
  const std::string description = describe_errno(error_number);
  const OwnedRef error = OwnedRef::steal(
      PyObject_CallFunction(PyExc_OSError, "iss", error_number, description.c_str(), parameter));
  if (!error) {
    return Failure::fetch();
  }
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.get())), error.get());
  return Failure::fetch();
}

Failure pipeline_failure(PipelineError error) {
  // A signal handler that raised while a write waited: what it raised stands.
  if (error.write_errno != 0 && error.error.kind() != ErrorKind::kInterrupted) {
    return write_failed(error.write_errno, error.in_xml ? "xml" : "trace");
  }
  return Failure::from_core(std::move(error.error));
}

Outcome<OwnedRef> run(PyObject* args, PyObject* kwargs) {
  MORVEX_ASSIGN_OR_RETURN(const RunArguments arguments, parse_arguments(args, kwargs));
  // A list or a tuple holds tokens already: they skip the check and the tokenizer.
  const bool given_tokens = PyList_Check(arguments.text) || PyTuple_Check(arguments.text);
  std::optional<TextInput> text;
  TextList tokens;
  if (given_tokens) {
    Outcome<TextList> converted = convert_text_list(arguments.text);
    if (!converted) {
      return std::move(converted).error().relabelled("text");
    }
    tokens = std::move(converted).value();
  } else {
    MORVEX_ASSIGN_OR_RETURN(text, convert_text_input(arguments.text));
  }
  MORVEX_ASSIGN_OR_RETURN(PipelineRequest request, convert_request(arguments));
  // Without lines the rules are prepared once for the calls that bring the
  // same ones; with lines they are sorted anew, which prints their lines. An
  // analysis reads its labels and names in the prepared rules.
  std::shared_ptr<const PreparedRules> prepared;
  RuleMap rules;
  if (request.trace_fd < 0 || arguments.analysis != 0) {
    MORVEX_ASSIGN_OR_RETURN(prepared, prepared_rules(arguments.rules));
  }
  if (request.trace_fd >= 0) {
    Outcome<RuleMap> converted = convert_text_map(arguments.rules);
    if (!converted) {
      return std::move(converted).error().relabelled("rules");
    }
    rules = std::move(converted).value();
  }

  // Bytes are checked before they are tokenized; a str is UTF-8 already.
  std::optional<TextFault> fault;
  if (text) {
    const ReleasedInterpreterLock released;
    if (text->from_bytes()) {
      fault = find_text_fault(text->bytes());
    }
    if (!fault) {
      tokens =
          tokenize(text->from_bytes() ? without_byte_order_mark(text->bytes()) : text->bytes());
    }
  }
  if (fault) {
    return text_error(fault->message(), fault->offset, fault->reason());
  }
  OwnedRef token_list;
  if (arguments.tokens != 0) {
    MORVEX_ASSIGN_OR_RETURN(token_list, token_list_to_python(tokens));
  }

  std::optional<Result<PipelineResult, PipelineError>> ran;
  {
    ReleasedInterpreterLock released;
    request.hook = &released;
    ran.emplace(request.trace_fd < 0 ? run_pipeline(std::move(tokens), *prepared, request)
                                     : run_pipeline(std::move(tokens), std::move(rules), request));
  }
  if (!*ran) {
    return pipeline_failure(std::move(*ran).error());
  }
  PipelineResult result = std::move(*ran).value();
  ran.reset();

  OwnedRef xml;
  if (result.xml) {
    const std::string_view bytes = result.xml->view();
    xml = OwnedRef::steal(
        PyBytes_FromStringAndSize(bytes.data(), static_cast<Py_ssize_t>(bytes.size())));
    if (!xml) {
      return Failure::fetch();
    }
  }
  OwnedRef matches;
  if (arguments.matches != 0) {
    MORVEX_ASSIGN_OR_RETURN(matches, match_list_to_python(result.tree, result.matches));
  }
  const std::size_t token_count = result.tree.level_size(0);
  const std::size_t levels = result.tree.level_count();
  OwnedRef analysis;
  if (arguments.analysis != 0) {
    MORVEX_ASSIGN_OR_RETURN(analysis, wrap_analysis(AnalysisRecord{
                                          std::move(result.tree), std::move(result.matches),
                                          std::move(prepared), std::move(result.leaf_labels)}));
  }
  return make_result(std::move(xml), std::move(matches), std::move(token_list), token_count, levels,
                     std::move(analysis));
}

PyObject* run_entry(PyObject*, PyObject* args, PyObject* kwargs) {
  return call_gate([&]() { return run(args, kwargs); });
}

}  // namespace

PyMethodDef kRunDefinition = {
    "run", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(run_entry)),
    METH_VARARGS | METH_KEYWORDS, docstrings::kRun};

}  // namespace morvex::binding
