/*
 * Builds and inspects StoredValue. of_text turns a missing text into NULL and a present one into
 * Text. utf8_text and describe both check whether Text bytes are valid UTF-8.
 */
#include "config/stored_value.h"

#include "common/utf8.h"

namespace ovrex::config {

StoredValue StoredValue::of_text(const std::optional<std::string>& text) {
  if (!text) return StoredValue{};
  return StoredValue{Kind::Text, 0, 0, *text};
}

std::optional<std::string> StoredValue::utf8_text() const {
  if (kind != Kind::Text || !is_valid_utf8(bytes)) return std::nullopt;
  return bytes;
}

const char* StoredValue::describe() const {
  switch (kind) {
    case Kind::Null: return "NULL";
    case Kind::Integer:
    case Kind::Real: return "a number";
    case Kind::Blob: return "a blob";
    case Kind::Text: break;
  }
  // Only Text gets here; its bytes decide between the two descriptions.
  return is_valid_utf8(bytes) ? "text" : "text that is not UTF-8";
}

}  // namespace ovrex::config
