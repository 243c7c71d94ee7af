/*
 * Writes JSON text incrementally into one string. Each writing call first runs before_value, which
 * adds the comma and, in Pretty style, the line break and indentation owed since the previous
 * value. A stack holds one frame per open container, recording whether that container has anything
 * in it yet. key sets after_key_ so the value that follows is written right after the colon. The
 * value overloads walk a Value tree or a generic value through these same calls, and end_object
 * and end_array pop the stack, so each must match an earlier begin.
 */
#include "common/json_writer.h"

#include <nlohmann/json.hpp>

#include "common/float_format.h"
#include "common/utf8.h"

namespace ovrex::json {

// Escapes byte by byte: only the quotation mark, the backslash and bytes below 0x20 change. Bytes
// from 0x80 up are copied, so multi-byte UTF-8 passes through unchanged.
void append_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\b': out.append("\\b"); break;
      case '\t': out.append("\\t"); break;
      case '\n': out.append("\\n"); break;
      case '\f': out.append("\\f"); break;
      case '\r': out.append("\\r"); break;
      default:
        if (c < 0x20) {
          out.append("\\u00");
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 0xF]);
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
}

// Indents two spaces per open container, so an element inside two containers gets four spaces. In
// Compact style nothing is written.
void Writer::line_break(std::size_t depth) {
  if (style_ != Style::Pretty) return;
  out_.push_back('\n');
  out_.append(depth * 2, ' ');
}

// A value right after its key gets no separator, and a top-level value (empty stack) gets none
// either. Otherwise a comma comes before every element but the first, then the line break at the
// current depth.
void Writer::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (stack_.empty()) return;
  Frame& frame = stack_.back();
  if (!frame.empty) out_.push_back(',');
  frame.empty = false;
  line_break(stack_.size());
}

Writer& Writer::begin_object() {
  before_value();
  out_.push_back('{');
  stack_.push_back(Frame{});
  return *this;
}

Writer& Writer::end_object() {
  const Frame frame = stack_.back();
  stack_.pop_back();
  // The stack is popped first, so the closing bracket lines up with its parent's level. An empty
  // container gets no line break and comes out as {} or [].
  if (!frame.empty) line_break(stack_.size());
  out_.push_back('}');
  return *this;
}

Writer& Writer::begin_array() {
  before_value();
  out_.push_back('[');
  stack_.push_back(Frame{});
  return *this;
}

Writer& Writer::end_array() {
  const Frame frame = stack_.back();
  stack_.pop_back();
  if (!frame.empty) line_break(stack_.size());
  out_.push_back(']');
  return *this;
}

Writer& Writer::key(std::string_view name) {
  before_value();
  append_string(out_, name);
  out_.append(style_ == Style::Pretty ? ": " : ":");
  after_key_ = true;
  return *this;
}

Writer& Writer::null() {
  before_value();
  out_.append("null");
  return *this;
}

Writer& Writer::boolean(bool b) {
  before_value();
  out_.append(b ? "true" : "false");
  return *this;
}

Writer& Writer::unsigned_int(std::uint64_t u) {
  before_value();
  out_.append(std::to_string(u));
  return *this;
}

Writer& Writer::signed_int(std::int64_t i) {
  before_value();
  out_.append(std::to_string(i));
  return *this;
}

Writer& Writer::f32(float f) {
  before_value();
  append_f32(out_, f);
  return *this;
}

Writer& Writer::f64(double d) {
  before_value();
  append_f64(out_, d);
  return *this;
}

Writer& Writer::string(std::string_view text) {
  before_value();
  append_string(out_, text);
  return *this;
}

// Encodes the code point as UTF-8, then writes it as an ordinary string, escapes included.
Writer& Writer::character(char32_t c) {
  std::string text;
  append_utf8(text, c);
  return string(text);
}

Writer& Writer::value(const Value& v) {
  switch (v.type) {
    case Value::Type::Null:
      return null();
    case Value::Type::Boolean:
      return boolean(v.boolean);
    case Value::Type::Number:
      if (v.number_kind == Value::NumberKind::Unsigned) return unsigned_int(v.unsigned_value);
      if (v.number_kind == Value::NumberKind::Negative) return signed_int(v.negative_value);
      // A Float is written from float_value, not from the literal kept in text.
      return f64(v.float_value);
    case Value::Type::String:
      return string(v.text);
    case Value::Type::Array:
      begin_array();
      for (const Value& item : v.items) value(item);
      return end_array();
    case Value::Type::Object:
      begin_object();
      // Writes every stored member in order, so repeated keys appear repeatedly.
      for (const Member& member : v.members) key(member.key).value(member.value);
      return end_object();
  }
  return *this;
}

Writer& Writer::value(const nlohmann::json& v) {
  using T = nlohmann::json::value_t;
  switch (v.type()) {
    case T::null:
    case T::discarded:
      return null();
    case T::boolean:
      return boolean(v.get<bool>());
    case T::number_integer:
      return signed_int(v.get<std::int64_t>());
    case T::number_unsigned:
      return unsigned_int(v.get<std::uint64_t>());
    case T::number_float:
      return f64(v.get<double>());
    case T::string:
      return string(v.get_ref<const std::string&>());
    case T::binary:
      begin_array();
      // Binary data is written as an array of byte numbers, the same shape that from_generic
      // builds.
      for (std::uint8_t byte : v.get_binary()) unsigned_int(byte);
      return end_array();
    case T::array:
      begin_array();
      for (const auto& item : v) value(item);
      return end_array();
    case T::object:
      begin_object();
      for (auto it = v.begin(); it != v.end(); ++it) key(it.key()).value(it.value());
      return end_object();
  }
  return *this;
}

std::string to_text(const Value& value, Style style) {
  Writer writer(style);
  writer.value(value);
  // take moves the text out of the writer, which is dropped right after.
  return writer.take();
}

std::string to_text(const nlohmann::json& value, Style style) {
  Writer writer(style);
  writer.value(value);
  return writer.take();
}

}  // namespace ovrex::json
