// Result<T, E>: a value or an error, returned instead of thrown across the core.
#pragma once

#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "core/base/error.hpp"

namespace morvex {

// Result carries either a value or an error and is returned rather than thrown. The general form
// keeps them in a variant (index 0 is the value, index 1 the error), while the void form keeps
// only an optional error, empty meaning success, and Status names that form. The macros unwrap a
// Result inside a function that itself returns a Result.
template <class T, class E = Error>
class [[nodiscard]] Result {
 public:
  // Both constructors are implicit, so a function can return either a plain value or an Error and
  // have it wrapped.
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(E error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // The value accessors go through std::get, so read them only after ok() is true; the error
  // accessors likewise only after it is false.
  T& value() & { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  const T& value() const& { return std::get<0>(state_); }
  E& error() & { return std::get<1>(state_); }
  E&& error() && { return std::get<1>(std::move(state_)); }
  const E& error() const& { return std::get<1>(state_); }

 private:
  std::variant<T, E> state_;
};

template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  // A default-built Status holds no error, which is how `return {};` reports success.
  Result() = default;
  Result(E error) : error_(std::move(error)) {}

  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }

  E& error() & { return *error_; }
  E&& error() && { return *std::move(error_); }
  const E& error() const& { return *error_; }

 private:
  std::optional<E> error_;
};

template <class E = Error>
using Status = Result<void, E>;

}  // namespace morvex

// The two-step concatenation expands __LINE__ into its number before pasting, which gives each use
// its own temporary name.
#define MORVEX_CONCAT_INNER(a, b) a##b
#define MORVEX_CONCAT(a, b) MORVEX_CONCAT_INNER(a, b)

// Returns the error of `expr` (a Result) from the enclosing function.
#define MORVEX_TRY(expr)                           \
  do {                                             \
    auto morvex_try_result = (expr);               \
    if (!morvex_try_result) {                      \
      return std::move(morvex_try_result).error(); \
    }                                              \
  } while (false)

// Declares `decl` from the value of `expr`, or returns its error.
#define MORVEX_ASSIGN_OR_RETURN(decl, expr) \
  MORVEX_ASSIGN_OR_RETURN_IMPL(MORVEX_CONCAT(morvex_result_, __LINE__), decl, expr)

// The temporary is declared in the caller's scope, not inside a do-while, because `decl` has to
// remain visible afterwards; two uses on the same line would clash.
#define MORVEX_ASSIGN_OR_RETURN_IMPL(tmp, decl, expr) \
  auto tmp = (expr);                                  \
  if (!tmp) {                                         \
    return std::move(tmp).error();                    \
  }                                                   \
  decl = std::move(tmp).value()
