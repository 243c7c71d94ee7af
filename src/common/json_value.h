#pragma once
// The JSON value tree that every record reader of the program works on.
//
// Unlike a generic JSON library value, this tree keeps what strict reading needs:
//   - object members in the order of the text, repeated keys included (a record reader decides
//     whether a repeated key is an error, a map reader lets the later one win);
//   - integers apart from fractions (1 and 1.0 differ), with their exact value;
//   - where each value stood in the text, so that errors can name line and column.
// Trees come from `parse` (json_reader.h) or from a generic value (`from_generic`), which has no
// positions and no repeated keys.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "common/result.h"

namespace ovrex::json {

// 1-based line and column (in bytes) of a place in the text; line 0 means "not from a text".
struct Position {
  std::uint32_t line = 0;
  std::uint32_t column = 0;
  bool known() const { return line != 0; }
};

struct Member;

struct Value {
  enum class Type : std::uint8_t { Null, Boolean, Number, String, Array, Object };
  // How a number was written: an integer (no fraction, no exponent) that fits 64 bits unsigned,
  // a negative integer that fits 64 bits signed, or anything else.
  enum class NumberKind : std::uint8_t { Unsigned, Negative, Float };

  Type type = Type::Null;
  bool boolean = false;
  NumberKind number_kind = NumberKind::Unsigned;
  std::uint64_t unsigned_value = 0;  // NumberKind::Unsigned
  std::int64_t negative_value = 0;   // NumberKind::Negative
  double float_value = 0;            // every number, as the nearest 64-bit float
  // String: the decoded text (UTF-8). Number read from a text: the literal as written.
  std::string text;
  std::vector<Value> items;     // Array
  std::vector<Member> members;  // Object, in text order
  Position start;               // first character of the value
  Position end;                 // closing bracket or brace of an array or object

  bool is_null() const { return type == Type::Null; }
  bool is_object() const { return type == Type::Object; }
  bool is_array() const { return type == Type::Array; }
  bool is_string() const { return type == Type::String; }
  bool is_integer() const { return type == Type::Number && number_kind != NumberKind::Float; }

  // The last member with this key, or nullptr (also when this is not an object).
  const Value* find(std::string_view key) const;

  static Value make_null();
  static Value make_bool(bool b);
  static Value make_string(std::string s);
  static Value make_unsigned(std::uint64_t u);
  static Value make_signed(std::int64_t i);
  static Value make_float(double d);
  static Value make_array(std::vector<Value> items);
  static Value make_object(std::vector<Member> members);
};

struct Member {
  std::string key;
  Position key_start;
  Value value;
};

bool operator==(const Value& a, const Value& b);  // same content; positions and literals ignored
bool operator==(const Member& a, const Member& b);

// The tree of a generic JSON value (its objects have unique keys and no positions). Refused only
// when nested deeper than the readers allow.
Result<Value> from_generic(const nlohmann::json& generic);

// Forgets where every value of the tree stood in its text, so that readers name no line and
// column, as for a tree made from a generic value.
void forget_positions(Value& value);

// A generic JSON value holding the same content (later members win over earlier ones with the
// same key).
nlohmann::json to_generic(const Value& value);

// Deepest nesting of arrays and objects that the readers accept.
inline constexpr int kMaxDepth = 128;

}  // namespace ovrex::json
