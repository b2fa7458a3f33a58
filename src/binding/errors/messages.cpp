// Formats of the call gate's messages.
#include "binding/errors/messages.hpp"

namespace morvex::binding::messages {

namespace {

// Wraps `name` in single quotes as it stands, with no escaping, so a name that holds a quote shows
// it unchanged inside the quotes.
std::string quoted(std::string_view name) {
  std::string text = "'";
  text.append(name);
  text.push_back('\'');
  return text;
}

}  // namespace

// A null `class_name` drops both the class part and its dot. `operation_name` is appended as a C
// string, so it must not be null.
std::string function_label(const char* class_name, const char* operation_name) {
  std::string label;
  if (class_name != nullptr) {
    label.append(class_name).push_back('.');
  }
  return label.append(operation_name).append("()");
}

std::string too_many_positional(std::string_view function, std::size_t parameters,
                                std::size_t given) {
  // "arguments" stays plural even for one parameter: callers match this text.
  return std::string(function) + " takes " + std::to_string(parameters) +
         " positional arguments but " + std::to_string(given) + " were given";
}

std::string multiple_values(std::string_view function, std::string_view parameter) {
  return std::string(function) + " got multiple values for argument " + quoted(parameter);
}

std::string unexpected_keyword(std::string_view function, std::string_view keyword) {
  return std::string(function) + " got an unexpected keyword argument " + quoted(keyword);
}

// The count and the singular or plural noun come from `names.size()`. An empty span gives "missing
// 0 required positional arguments: " with nothing after the colon.
std::string missing_required(std::string_view function, std::span<const std::string_view> names) {
  std::string text = std::string(function) + " missing " + std::to_string(names.size()) +
                     " required positional " + (names.size() == 1 ? "argument" : "arguments") +
                     ": ";
  for (std::size_t k = 0; k < names.size(); ++k) {
    if (k > 0) {
      const bool last = k + 1 == names.size();
      // Two names join with " and " and no comma, giving 'a' and 'b'. Three or more use commas
      // with a final ", and ", giving 'a', 'b', and 'c'.
      text += names.size() == 2 ? " and " : (last ? ", and " : ", ");
    }
    text += quoted(names[k]);
  }
  return text;
}

std::string type_mismatch(std::string_view type_name, std::string_view target) {
  return quoted(type_name) + " object cannot be converted to " + quoted(target);
}

// For parameter "tokens" this gives "argument 'tokens': ", to which the TypeError's own message is
// appended.
std::string argument_prefix(std::string_view parameter) {
  return "argument " + quoted(parameter) + ": ";
}

}  // namespace morvex::binding::messages
