// ParameterTable: the constant record of one operation's parameters.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

namespace morvex::binding {

// The constant description of one operation's parameters, built at compile time and read when a
// call's arguments are bound and when a conversion error is relabelled with a parameter's name.
struct ParameterTable {
  // Absent (null) for module functions.
  const char* class_name;
  const char* operation_name;
  // Names in parameter order; a name's index here is its index in BoundArguments::values, so no
  // list may hold more than kMaxParameters (3) names.
  std::span<const std::string_view> positional;
  std::size_t positional_only_count;
  std::size_t required_positional_count;
};

namespace parameters {

// Each array has static storage, so the span a table keeps of it stays valid for the whole
// program.
inline constexpr std::array<std::string_view, 1> kTxt{"txt"};
inline constexpr std::array<std::string_view, 2> kTokensRuleset{"tokens", "ruleset"};
inline constexpr std::array<std::string_view, 1> kLeaves{"leaves"};
inline constexpr std::array<std::string_view, 2> kLvlI{"lvl", "i"};
inline constexpr std::array<std::string_view, 3> kLvlISep{"lvl", "i", "sep"};
inline constexpr std::array<std::string_view, 3> kTxtLvlI{"txt", "lvl", "i"};

}  // namespace parameters

// In every table here no parameter is positional-only and all are required: concat, for one, needs
// lvl, i and sep in every call.
inline constexpr ParameterTable kTokenizeParameters{nullptr, "tokenize", parameters::kTxt, 0, 1};
inline constexpr ParameterTable kEngineParameters{nullptr, "engine", parameters::kTokensRuleset, 0,
                                                  2};
inline constexpr ParameterTable kTreeNewParameters{"Tree", "__new__", parameters::kLeaves, 0, 1};
inline constexpr ParameterTable kDecapsulateParameters{"Tree", "decapsulate", parameters::kLvlI, 0,
                                                       2};
inline constexpr ParameterTable kConcatParameters{"Tree", "concat", parameters::kLvlISep, 0, 3};
inline constexpr ParameterTable kGetChildrenParameters{"Tree", "get_children", parameters::kLvlI, 0,
                                                       2};
inline constexpr ParameterTable kSubtreeParameters{"Tree", "subtree", parameters::kLvlI, 0, 2};
inline constexpr ParameterTable kNodeNewParameters{"Node", "__new__", parameters::kTxtLvlI, 0, 3};

}  // namespace morvex::binding
