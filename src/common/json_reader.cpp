/*
 * Turns parsed Value trees into checked C++ values and builds the messages for refusals. Errors
 * are formed through error_at, so values carrying a known position get " at line L column C" and
 * positionless ones do not. The leaf readers pick a Value's fields by its type and number kind.
 * read_variant looks names up for enumerations. RecordReader keeps its fields in the order they
 * were added and dispatches an object by key, or an array by index, to the reader closures
 * registered for them.
 */
#include "common/json_reader.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <unordered_set>

#include "common/float_format.h"
#include "common/utf8.h"

namespace ovrex::json {

// ---------------------------------------------------------------------------------------------
// Messages

std::string describe(const Value& value) {
  // Numbers are described by their kind: exact integers as integers, others through format_f64,
  // with NaN and infinities named explicitly. String text is inserted as is, without escaping.
  switch (value.type) {
    case Value::Type::Null:
      return "null";
    case Value::Type::Boolean:
      return value.boolean ? "boolean `true`" : "boolean `false`";
    case Value::Type::Number:
      if (value.number_kind == Value::NumberKind::Unsigned)
        return "integer `" + std::to_string(value.unsigned_value) + "`";
      if (value.number_kind == Value::NumberKind::Negative)
        return "integer `" + std::to_string(value.negative_value) + "`";
      if (std::isnan(value.float_value)) return "floating point `NaN`";
      if (std::isinf(value.float_value))
        return value.float_value < 0 ? "floating point `-inf`" : "floating point `inf`";
      return "floating point `" + format_f64(value.float_value) + "`";
    case Value::Type::String:
      return "string \"" + value.text + "\"";
    case Value::Type::Array:
      return "sequence";
    case Value::Type::Object:
      return "map";
  }
  // Reached only for a type value outside the listed enumerators.
  return "value";
}

Error error_at(Position where, std::string message) {
  if (where.known()) {
    message += " at line " + std::to_string(where.line) + " column " + std::to_string(where.column);
  }
  return make_error(std::move(message));
}

Error invalid_type(const Value& value, std::string_view expected) {
  return error_at(value.start, "invalid type: " + describe(value) + ", expected " + std::string(expected));
}

Error invalid_value(const Value& value, std::string_view expected) {
  return error_at(value.start, "invalid value: " + describe(value) + ", expected " + std::string(expected));
}

Error invalid_length(const Value& array, std::size_t length, std::string_view expected) {
  // Points at the closing bracket when known, falling back to the array's start.
  return error_at(array.end.known() ? array.end : array.start,
                  "invalid length " + std::to_string(length) + ", expected " + std::string(expected));
}

// ---------------------------------------------------------------------------------------------
// Whole texts

Status refuse_repeated_members(const Value& value) {
  // Depth-first walk in text order, so the first repeat in the document is reported. Arrays have
  // no keys and are only descended into.
  if (value.is_array()) {
    for (const Value& item : value.items) {
      if (Status s = refuse_repeated_members(item); !s) return s;
    }
    return {};
  }
  if (!value.is_object()) return {};
  // A key is checked before its value is walked: that is the order of the text.
  std::unordered_set<std::string_view> keys;
  // The set holds views into member.key, which stay valid because the tree is not modified during
  // the walk. Each object gets its own set.
  keys.reserve(value.members.size());
  for (const Member& member : value.members) {
    // In {"a":1,"b":{"a":2},"a":3} the inner "a" is unique within its object, so the error comes
    // at the second outer "a".
    if (!keys.insert(member.key).second) return error_at(member.key_start, "duplicate field `" + member.key + "`");
    if (Status s = refuse_repeated_members(member.value); !s) return s;
  }
  return {};
}

// ---------------------------------------------------------------------------------------------
// Leaf readers

Result<bool> read_bool(const Value& value) {
  if (value.type != Value::Type::Boolean) return invalid_type(value, "a boolean");
  return value.boolean;
}

namespace {

// A Float kind (a fraction, an exponent or an integer beyond 64 bits) is an invalid type. A
// Negative or Unsigned kind outside T's range is an invalid value; for example, 300 read as u8
// gives "invalid value: integer `300`, expected u8".
template <class T>
Result<T> read_integer(const Value& value, std::string_view name) {
  if (value.type != Value::Type::Number || value.number_kind == Value::NumberKind::Float)
    return invalid_type(value, name);
  if (value.number_kind == Value::NumberKind::Unsigned) {
    if (value.unsigned_value > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
      return invalid_value(value, name);
    return static_cast<T>(value.unsigned_value);
  }
  // A negative integer ("-0" reads as 0).
  if (value.negative_value == 0) return static_cast<T>(0);
  // Any negative other than -0 is refused for unsigned types.
  if constexpr (std::is_unsigned_v<T>) {
    return invalid_value(value, name);
  } else {
    if (value.negative_value < static_cast<std::int64_t>(std::numeric_limits<T>::min()))
      return invalid_value(value, name);
    return static_cast<T>(value.negative_value);
  }
}

}  // namespace

Result<std::uint8_t> read_u8(const Value& value) { return read_integer<std::uint8_t>(value, "u8"); }
Result<std::uint16_t> read_u16(const Value& value) { return read_integer<std::uint16_t>(value, "u16"); }
Result<std::uint32_t> read_u32(const Value& value) { return read_integer<std::uint32_t>(value, "u32"); }
Result<std::uint64_t> read_u64(const Value& value) { return read_integer<std::uint64_t>(value, "u64"); }
Result<std::int32_t> read_i32(const Value& value) { return read_integer<std::int32_t>(value, "i32"); }
Result<std::int64_t> read_i64(const Value& value) { return read_integer<std::int64_t>(value, "i64"); }

// Integer kinds are converted directly. Otherwise the literal text is rounded once to float; if
// that fails or there is no text, float_value is narrowed instead.
Result<float> read_f32(const Value& value) {
  if (value.type != Value::Type::Number) return invalid_type(value, "f32");
  if (value.number_kind == Value::NumberKind::Unsigned)
    return static_cast<float>(value.unsigned_value);
  if (value.number_kind == Value::NumberKind::Negative)
    return static_cast<float>(value.negative_value);
  // From a text, round the literal itself to 32 bits (no double rounding through 64 bits).
  if (!value.text.empty()) {
    float f = 0;
    const char* first = value.text.data();
    if (std::from_chars(first, first + value.text.size(), f).ec == std::errc()) return f;
  }
  return static_cast<float>(value.float_value);
}

Result<float> read_finite_f32(const Value& value) {
  Result<float> f = read_f32(value);
  // An error from read_f32 passes through unchanged. A success such as 1e39, which is above the
  // 32-bit maximum, is refused.
  if (f && !std::isfinite(f.value())) return invalid_value(value, "a finite f32");
  return f;
}

Result<double> read_f64(const Value& value) {
  if (value.type != Value::Type::Number) return invalid_type(value, "f64");
  // Large 64-bit integers may round; for example, 2^64 - 1 becomes 1.8446744073709552e19.
  if (value.number_kind == Value::NumberKind::Unsigned) return static_cast<double>(value.unsigned_value);
  if (value.number_kind == Value::NumberKind::Negative) return static_cast<double>(value.negative_value);
  return value.float_value;
}

Result<std::string> read_string(const Value& value) {
  if (value.type != Value::Type::String) return invalid_type(value, "a string");
  return value.text;
}

Result<char32_t> read_char(const Value& value) {
  if (value.type != Value::Type::String) return invalid_type(value, "a character");
  // The count is of code points, so an empty string or a letter followed by a combining mark (two
  // code points) is refused.
  const std::u32string code_points = decode_utf8(value.text);
  if (code_points.size() != 1) return invalid_value(value, "a character");
  return code_points[0];
}

// ---------------------------------------------------------------------------------------------
// Enumerations

std::string unknown_variant_message(std::string_view given, std::span<const std::string_view> names) {
  // With names {"A", "B"} and given "C", the result is "unknown variant `C`, expected one of `A`,
  // `B`".
  std::string message = "unknown variant `" + std::string(given) + "`, ";
  if (names.empty()) return message + "there are no variants";
  message += names.size() == 1 ? "expected " : "expected one of ";
  for (std::size_t k = 0; k < names.size(); ++k) {
    if (k > 0) message += ", ";
    message += "`" + std::string(names[k]) + "`";
  }
  return message;
}

namespace {

// Linear search that returns the first match, so the position equals the declaration index.
std::optional<std::size_t> index_of(std::string_view name, std::span<const std::string_view> names) {
  for (std::size_t k = 0; k < names.size(); ++k)
    if (names[k] == name) return k;
  return std::nullopt;
}

}  // namespace

// The returned pointers refer into value, which must outlive the Variant.
Result<Variant> read_variant(const Value& value, std::span<const std::string_view> names,
                             std::string_view expected) {
  if (value.is_string()) {
    const auto index = index_of(value.text, names);
    if (!index) return error_at(value.start, unknown_variant_message(value.text, names));
    return Variant{*index, nullptr, &value};
  }
  if (value.is_object()) {
    // {} and {"A":1,"B":2} are both refused here, with the member count in the message.
    if (value.members.size() != 1) {
      return error_at(value.start, "invalid value: map with " + std::to_string(value.members.size()) +
                                       " members, expected a map with a single key for " +
                                       std::string(expected));
    }
    const Member& member = value.members.front();
    const auto index = index_of(member.key, names);
    if (!index) return error_at(member.key_start, unknown_variant_message(member.key, names));
    return Variant{*index, &member.value, &value};
  }
  return invalid_type(value, expected);
}

Result<std::size_t> read_unit_variant(const Value& value, std::span<const std::string_view> names,
                                      std::string_view expected) {
  Result<Variant> variant = read_variant(value, names, expected);
  if (!variant) return make_error(variant.error());
  // The string form has no data. The object form is accepted only when its data is null.
  if (variant->data != nullptr && !variant->data->is_null())
    return invalid_type(*variant->data, "unit variant");
  return variant->index;
}

// ---------------------------------------------------------------------------------------------
// Records

RecordReader::RecordReader(std::string expected) : expected_(std::move(expected)) {}

// The position in fields_ is both the declaration order and the element index in the array form.
RecordReader& RecordReader::add(std::string_view key, bool required, Reader read) {
  Field field;
  field.key = std::string(key);
  field.required = required;
  field.read = std::move(read);
  fields_.push_back(std::move(field));
  return *this;
}

// Applies to the field added last, so at least one add must come first. This also holds for
// required_in_array.
RecordReader& RecordReader::alias(std::string_view earlier_key) {
  fields_.back().aliases.emplace_back(earlier_key);
  return *this;
}

RecordReader& RecordReader::required_in_array() {
  fields_.back().required_in_array = true;
  return *this;
}

// Only the pointer is kept, so out must stay alive until read returns.
RecordReader& RecordReader::keep_unknown(std::vector<Member>& out) {
  unknown_ = &out;
  return *this;
}

// The first field whose key or any alias matches wins. An alias equal to a later field's key
// therefore shadows that field.
const RecordReader::Field* RecordReader::find(std::string_view key) const {
  for (const Field& field : fields_) {
    if (field.key == key) return &field;
    for (const std::string& alias : field.aliases)
      if (alias == key) return &field;
  }
  return nullptr;
}

Status RecordReader::read(const Value& value) {
  if (value.is_object()) return read_object(value);
  if (value.is_array()) return read_array_form(value);
  return invalid_type(value, expected_);
}

Status RecordReader::read_object(const Value& value) {
  std::vector<bool> seen(fields_.size(), false);
  for (const Member& member : value.members) {
    const Field* field = find(member.key);
    if (field == nullptr) {
      if (unknown_ != nullptr) unknown_->push_back(member);
      continue;
    }
    // find returns a pointer into fields_, so the difference is the field's index. A key and its
    // aliases share one seen slot, which makes giving both names a duplicate reported under the
    // main key.
    const auto index = static_cast<std::size_t>(field - fields_.data());
    if (seen[index]) return error_at(member.key_start, "duplicate field `" + field->key + "`");
    seen[index] = true;
    // Reading stops at the first failing member. Fields read before it have already written their
    // destinations.
    if (Status s = field->read(member.value); !s) return s;
  }
  // Checked only after every member is read, and reported at the closing brace when known. The
  // first missing field in declaration order is the one named.
  for (std::size_t k = 0; k < fields_.size(); ++k) {
    if (fields_[k].required && !seen[k])
      return error_at(value.end.known() ? value.end : value.start,
                      "missing field `" + fields_[k].key + "`");
  }
  return {};
}

Status RecordReader::read_array_form(const Value& value) {
  const std::string expected =
      expected_ + " with " + std::to_string(fields_.size()) + " elements";
  const std::size_t count = value.items.size();
  // Element k fills field k. With four fields of which only the last is optional, an array of
  // three succeeds and an array of two fails with "invalid length 2, expected struct T with 4
  // elements".
  for (std::size_t k = 0; k < fields_.size(); ++k) {
    if (k < count) {
      if (Status s = fields_[k].read(value.items[k]); !s) return s;
    } else if (fields_[k].required || fields_[k].required_in_array) {
      return invalid_length(value, count, expected);
    }
  }
  // A too-long array fails only after its leading elements have been read into their fields.
  if (count > fields_.size()) return invalid_length(value, count, expected);
  return {};
}

}  // namespace ovrex::json
