#pragma once
// One column value exactly as SQLite holds it: its storage class and its content. A stored value
// the program cannot read (text that is not UTF-8, a blob, a number where text belongs) is carried
// in one of these and written back unchanged: same class, same bytes.

#include <cstdint>
#include <optional>
#include <string>

namespace ovrex::config {

struct StoredValue {
  enum class Kind { Null, Integer, Real, Text, Blob };
  Kind kind = Kind::Null;
  std::int64_t integer = 0;  // for Integer
  double real = 0;           // for Real
  std::string bytes;         // for Text (any bytes, not only UTF-8) and Blob

  // NULL for none, otherwise the text.
  static StoredValue of_text(const std::optional<std::string>& text);
  // The value as text: present for Text holding valid UTF-8.
  std::optional<std::string> utf8_text() const;
  // Readable as text or NULL (the form of an optional text column).
  bool is_text_or_null() const { return kind == Kind::Null || utf8_text().has_value(); }
  // What the value holds, for a message: "NULL", "a number", "a blob", "text that is not UTF-8"
  // or "text".
  const char* describe() const;

  bool operator==(const StoredValue&) const = default;
};

}  // namespace ovrex::config
