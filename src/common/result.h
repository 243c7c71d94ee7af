#pragma once
// Result of a fallible operation: a value, or the user's message text. Where callers must tell
// failures apart, the failing component defines a small error enum and puts its value beside
// the text (make_error(code, text)); callers read it with error_code<E>().

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace ovrex {

// The error side of a Result: the text shown to the user, and the component's error enum value
// where it has one (0 otherwise).
struct Error {
  std::string message;
  int code = 0;

  template <class E>
  E code_as() const {
    static_assert(std::is_enum_v<E>);
    return static_cast<E>(code);
  }
};

inline Error make_error(std::string message) { return Error{std::move(message)}; }

template <class E>
  requires std::is_enum_v<E>
Error make_error(E code, std::string message) {
  return Error{std::move(message), static_cast<int>(code)};
}

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  // Moves the value out, so `for (auto& x : f().value())` never refers to a dead temporary.
  T value() && { return std::get<0>(std::move(state_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const std::string& error() const { return std::get<1>(state_).message; }
  template <class E>
  E error_code() const {
    return std::get<1>(state_).template code_as<E>();
  }
  // The whole error, to hand on.
  const Error& failure() const { return std::get<1>(state_); }

 private:
  std::variant<T, Error> state_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)), failed_(true) {}

  static Result success() { return Result(); }
  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const std::string& error() const { return error_.message; }
  template <class E>
  E error_code() const {
    return error_.code_as<E>();
  }
  const Error& failure() const { return error_; }

 private:
  Error error_;
  bool failed_ = false;
};

using Status = Result<void>;

}  // namespace ovrex
