// Errors as values: a step either gives its value or one sentence that can
// reach the user unchanged (the system's, the database's or the program's
// own words).
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace tallowin {

struct Failure {
  std::string message;
};

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}            // NOLINT: implicit by design
  Result(Failure failure) : value_(std::move(failure)) {}  // NOLINT

  bool ok() const { return std::holds_alternative<T>(value_); }
  explicit operator bool() const { return ok(); }

  // Each accessor requires the matching state.
  const T& value() const& { return std::get<T>(value_); }
  T& value() & { return std::get<T>(value_); }
  T&& value() && { return std::get<T>(std::move(value_)); }
  const T* operator->() const { return &value(); }
  T* operator->() { return &value(); }
  const T& operator*() const& { return value(); }
  T& operator*() & { return value(); }
  const std::string& error() const { return std::get<Failure>(value_).message; }

 private:
  std::variant<T, Failure> value_;
};

// A step that gives nothing but success or a failure.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Failure failure) : failure_(std::move(failure)), ok_(false) {}  // NOLINT

  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  const std::string& error() const { return failure_.message; }

 private:
  Failure failure_;
  bool ok_ = true;
};

using Status = Result<void>;

// Returns the failure of `expr` (a Result of any kind) from the enclosing
// function, which returns a Result; goes on when it succeeded.
#define RETURN_IF_FAILED(expr)                                                                    \
  do {                                                                                            \
    if (const auto& result_ = (expr); !result_.ok()) return ::tallowin::Failure{result_.error()}; \
  } while (0)

}  // namespace tallowin
