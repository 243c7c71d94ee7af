#pragma once
// How single values are written to and read from the settings table (every value is text):
// booleans "true"/"false", unsigned numbers as plain decimal digits. Reading never fails: a
// missing or unreadable value gives the caller's default.

#include <charconv>
#include <concepts>
#include <optional>
#include <string>
#include <string_view>

namespace ovrex::config {

// "true" or "false".
inline const char* bool_setting_text(bool value) { return value ? "true" : "false"; }

// "true" and "1" read true, any other stored text false; a missing value gives `fallback`.
inline bool read_bool_setting(const std::optional<std::string>& stored, bool fallback) {
  if (!stored) return fallback;
  return *stored == "true" || *stored == "1";
}

// An optional "+" and one or more ASCII digits whose value fits T; anything else (empty, blanks,
// a "-" sign, a fraction, a value too large) gives nullopt.
template <std::unsigned_integral T>
std::optional<T> parse_decimal(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  T value{};
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// parse_decimal of the stored text; a missing or unreadable value gives `fallback`.
template <std::unsigned_integral T>
T read_decimal_setting(const std::optional<std::string>& stored, T fallback) {
  if (!stored) return fallback;
  return parse_decimal<T>(*stored).value_or(fallback);
}

}  // namespace ovrex::config
