/*
 * Builds and compares the program's JSON value tree and converts it to and from nlohmann::json.
 * Each factory sets the type tag and the one payload field that tag selects, and every number also
 * fills float_value. from_generic walks a generic value recursively and counts nesting so that
 * anything deeper than kMaxDepth becomes an error; it gives keys no position. to_generic walks the
 * other way, and forget_positions clears positions in place so that a parsed tree reads like a
 * converted one.
 */
#include "common/json_value.h"

#include <nlohmann/json.hpp>

namespace ovrex::json {

// Scans every member without stopping early, so the last match wins: in {"a":1,"a":2}, find("a")
// gives 2. A non-object has no members and gets nullptr.
const Value* Value::find(std::string_view key) const {
  const Value* found = nullptr;
  for (const Member& member : members)
    if (member.key == key) found = &member.value;
  return found;
}

Value Value::make_null() { return Value{}; }

Value Value::make_bool(bool b) {
  Value v;
  v.type = Type::Boolean;
  v.boolean = b;
  return v;
}

Value Value::make_string(std::string s) {
  Value v;
  v.type = Type::String;
  v.text = std::move(s);
  return v;
}

Value Value::make_unsigned(std::uint64_t u) {
  Value v;
  v.type = Type::Number;
  v.number_kind = NumberKind::Unsigned;
  v.unsigned_value = u;
  // float_value is filled for unsigned numbers too. Above 2^53 the double may not hold u exactly.
  v.float_value = static_cast<double>(u);
  return v;
}

Value Value::make_signed(std::int64_t i) {
  // Zero and positive values become Unsigned, so make_signed(5) equals make_unsigned(5) under
  // operator==, which compares number_kind first.
  if (i >= 0) return make_unsigned(static_cast<std::uint64_t>(i));
  Value v;
  v.type = Type::Number;
  v.number_kind = NumberKind::Negative;
  v.negative_value = i;
  v.float_value = static_cast<double>(i);
  return v;
}

Value Value::make_float(double d) {
  Value v;
  v.type = Type::Number;
  v.number_kind = NumberKind::Float;
  v.float_value = d;
  return v;
}

Value Value::make_array(std::vector<Value> items) {
  Value v;
  v.type = Type::Array;
  v.items = std::move(items);
  return v;
}

Value Value::make_object(std::vector<Member> members) {
  Value v;
  v.type = Type::Object;
  v.members = std::move(members);
  return v;
}

bool operator==(const Value& a, const Value& b) {
  if (a.type != b.type) return false;
  switch (a.type) {
    case Value::Type::Null:
      return true;
    case Value::Type::Boolean:
      return a.boolean == b.boolean;
    case Value::Type::Number:
      // Kinds must match: Unsigned 1 and Float 1.0 differ even though both have float_value 1.0.
      if (a.number_kind != b.number_kind) return false;
      if (a.number_kind == Value::NumberKind::Unsigned) return a.unsigned_value == b.unsigned_value;
      if (a.number_kind == Value::NumberKind::Negative) return a.negative_value == b.negative_value;
      return a.float_value == b.float_value;
    case Value::Type::String:
      return a.text == b.text;
    case Value::Type::Array:
      return a.items == b.items;
    case Value::Type::Object:
      // Members are compared in order, so the same members in another order, or with an extra
      // repeated key, are unequal.
      return a.members == b.members;
  }
  return false;
}

bool operator==(const Member& a, const Member& b) { return a.key == b.key && a.value == b.value; }

namespace {

// depth is the number of containers above g. Scalars return before the depth check, so only arrays
// and objects count: containers at depths 0 to 127 (128 levels) are accepted, and the 129th level
// is refused.
Result<Value> convert(const nlohmann::json& g, int depth) {
  using T = nlohmann::json::value_t;
  switch (g.type()) {
    case T::null:
    case T::discarded:
      return Value::make_null();
    case T::boolean:
      return Value::make_bool(g.get<bool>());
    case T::number_integer:
      return Value::make_signed(g.get<std::int64_t>());
    case T::number_unsigned:
      return Value::make_unsigned(g.get<std::uint64_t>());
    case T::number_float:
      return Value::make_float(g.get<double>());
    case T::string:
      return Value::make_string(g.get<std::string>());
    // A binary value becomes an array of its byte values; bytes 0x01 0xFF give [1, 255].
    case T::binary: {
      std::vector<Value> items;
      for (std::uint8_t byte : g.get_binary()) items.push_back(Value::make_unsigned(byte));
      return Value::make_array(std::move(items));
    }
    case T::array:
    case T::object:
      break;
  }
  if (depth >= kMaxDepth) return make_error("recursion limit exceeded");
  if (g.is_array()) {
    std::vector<Value> items;
    items.reserve(g.size());
    for (const auto& element : g) {
      Result<Value> item = convert(element, depth + 1);
      // The first failing child's error is passed up unchanged, and the partly built items are
      // dropped.
      if (!item) return item;
      items.push_back(std::move(item).value());
    }
    return Value::make_array(std::move(items));
  }
  std::vector<Member> members;
  members.reserve(g.size());
  for (auto it = g.begin(); it != g.end(); ++it) {
    Result<Value> item = convert(it.value(), depth + 1);
    if (!item) return item;
    // Members follow the generic object's iteration order. Their key_start and all positions stay
    // unknown.
    members.push_back(Member{it.key(), Position{}, std::move(item).value()});
  }
  return Value::make_object(std::move(members));
}

}  // namespace

Result<Value> from_generic(const nlohmann::json& generic) { return convert(generic, 0); }

// Recurses through items and members, so every value in the tree loses its position.
void forget_positions(Value& value) {
  value.start = Position{};
  value.end = Position{};
  for (Value& item : value.items) forget_positions(item);
  for (Member& member : value.members) {
    member.key_start = Position{};
    forget_positions(member.value);
  }
}

nlohmann::json to_generic(const Value& value) {
  switch (value.type) {
    case Value::Type::Null:
      return nullptr;
    case Value::Type::Boolean:
      return value.boolean;
    case Value::Type::Number:
      // Uses the stored integer rather than float_value, so 64-bit integers come out exact.
      if (value.number_kind == Value::NumberKind::Unsigned) return value.unsigned_value;
      if (value.number_kind == Value::NumberKind::Negative) return value.negative_value;
      return value.float_value;
    case Value::Type::String:
      return value.text;
    case Value::Type::Array: {
      nlohmann::json out = nlohmann::json::array();
      for (const Value& item : value.items) out.push_back(to_generic(item));
      return out;
    }
    case Value::Type::Object: {
      nlohmann::json out = nlohmann::json::object();
      // Assigning through operator[] overwrites, so with repeated keys the later member wins:
      // {"a":1,"a":2} becomes {"a":2}.
      for (const Member& member : value.members) out[member.key] = to_generic(member.value);
      return out;
    }
  }
  return nullptr;
}

}  // namespace ovrex::json
