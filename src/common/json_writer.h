#pragma once
// JSON text writing in the program's two layouts.
//
//   Compact: no blank and no line break anywhere: {"a":1,"b":[1,2]}
//   Pretty:  two spaces of indentation per nesting level, one member or element per line,
//            ": " between a key and its value, empty containers as [] and {}, and no line
//            break after the final bracket:
//              {
//                "a": 1,
//                "b": [
//                  1,
//                  2
//                ]
//              }
//
// Strings escape the quotation mark and the backslash with a backslash, the control characters
// below 0x20 as \b \t \n \f \r or \u00xx (lower-case hex); everything else, "/" and non-ASCII
// included, is written as its UTF-8 bytes. Floats use float_format.h; a NaN or an infinity is
// written as null.
//
// Usage: members in the order they should appear; `key` before each member's value.
//   json::Writer w;
//   w.begin_object().key("ndi").boolean(true).key("mode_id").unsigned_int(0).end_object();
//   std::string text = w.take();

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "common/json_value.h"

namespace ovrex::json {

enum class Style { Compact, Pretty };

class Writer {
 public:
  explicit Writer(Style style = Style::Compact) : style_(style) {}

  Writer& begin_object();
  Writer& end_object();
  Writer& begin_array();
  Writer& end_array();
  // The key of the next member; its value follows.
  Writer& key(std::string_view name);

  Writer& null();
  Writer& boolean(bool b);
  Writer& unsigned_int(std::uint64_t u);
  Writer& signed_int(std::int64_t i);
  Writer& f32(float f);
  Writer& f64(double d);
  Writer& string(std::string_view text);
  Writer& character(char32_t c);
  // A whole value tree (object members in their order, repeated keys included).
  Writer& value(const Value& v);
  // A generic value; its objects come out sorted by key, its floats as 64-bit floats.
  Writer& value(const nlohmann::json& v);

  const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  struct Frame {
    bool empty = true;
  };
  void before_value();
  void line_break(std::size_t depth);

  Style style_;
  std::string out_;
  std::vector<Frame> stack_;
  bool after_key_ = false;
};

// Appends `text` as a JSON string, quotation marks included.
void append_string(std::string& out, std::string_view text);

std::string to_text(const Value& value, Style style = Style::Compact);
std::string to_text(const nlohmann::json& value, Style style = Style::Compact);

}  // namespace ovrex::json
