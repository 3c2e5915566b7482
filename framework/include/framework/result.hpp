/*
 * Holds either a T or an Error in one variant; ok() tells which, and Unit with success() serves
 * calls that only succeed or fail.
 */
#pragma once
// A value or an error message. Fallible framework calls return this instead of throwing.

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace framework {

struct Error {
  std::string message;
};

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}
  Result(Error error) : value_(std::move(error)) {}

  bool ok() const { return std::holds_alternative<T>(value_); }
  explicit operator bool() const { return ok(); }
  // std::get throws std::bad_variant_access on the other alternative, so check ok() before value()
  // or error().
  T& value() & { return std::get<T>(value_); }
  const T& value() const& { return std::get<T>(value_); }
  // An rvalue Result moves its value out.
  T&& value() && { return std::get<T>(std::move(value_)); }
  const std::string& error() const { return std::get<Error>(value_).message; }

 private:
  std::variant<T, Error> value_;
};

struct Unit {};
using Status = Result<Unit>;
inline Status success() { return Unit{}; }

}  // namespace framework
