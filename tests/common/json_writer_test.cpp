/*
 * Tests the JSON writer. A Writer is driven by chained begin_*, key, value and end_* calls and
 * gives its output through text(), in compact or pretty style. append_string escapes a single
 * string, and to_text writes either a parsed Value tree or an nlohmann::json value.
 */
#include "common/json_writer.h"

#include <gtest/gtest.h>

#include <cmath>

#include <nlohmann/json.hpp>

#include "common/json_reader.h"

namespace ovrex::json {
namespace {

// Covers every kind of value call, plus an empty array and an empty object, so that both style
// tests check every case.
void write_sample(Writer& w) {
  w.begin_object()
      .key("name").string("A")
      .key("list").begin_array().unsigned_int(1).signed_int(-2).f32(0.5f).end_array()
      .key("empty").begin_array().end_array()
      .key("none").begin_object().end_object()
      .key("flag").boolean(false)
      .key("gone").null()
      .end_object();
}

TEST(JsonWriter, CompactFormHasNoBlanks) {
  Writer w(Style::Compact);
  write_sample(w);
  EXPECT_EQ(w.text(), R"({"name":"A","list":[1,-2,0.5],"empty":[],"none":{},"flag":false,"gone":null})");
}

// Empty containers stay on one line as [] and {}, even in pretty style.
TEST(JsonWriter, PrettyFormIndentsTwoSpacesPerLevel) {
  Writer w(Style::Pretty);
  write_sample(w);
  EXPECT_EQ(w.text(),
            "{\n"
            "  \"name\": \"A\",\n"
            "  \"list\": [\n"
            "    1,\n"
            "    -2,\n"
            "    0.5\n"
            "  ],\n"
            "  \"empty\": [],\n"
            "  \"none\": {},\n"
            "  \"flag\": false,\n"
            "  \"gone\": null\n"
            "}");
}

// Only quote, backslash and bytes below 0x20 are escaped. '/', 0x7F and multi-byte UTF-8 are
// written unchanged, and each output is parsed again to confirm it reads back as the input.
TEST(JsonWriter, EscapesOnlyQuoteBackslashAndControlCharacters) {
  const struct {
    std::string text;
    const char* written;
  } cases[] = {
      {"plain", R"("plain")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"/\x7f", "\"/\x7f\""},
      {"\xC3\xA9\xF0\x9F\x8E\xA5", "\"\xC3\xA9\xF0\x9F\x8E\xA5\""},
  };
  for (const auto& c : cases) {
    std::string out;
    append_string(out, c.text);
    EXPECT_EQ(out, c.written);
    // and it reads back unchanged
    EXPECT_EQ(parse(out)->text, c.text);
  }
}

// A default-constructed Writer gives compact output, and NaN or infinity from either float call is
// written as null.
TEST(JsonWriter, NonFiniteFloatsAreNull) {
  Writer w;
  w.begin_array().f32(std::nanf("")).f64(INFINITY).f64(1e-7).end_array();
  EXPECT_EQ(w.text(), "[null,null,1e-7]");
}

// to_text keeps a parsed tree's member order and repeated keys. A number is written from its
// value, not its original text, so "1.50" comes back as "1.5".
TEST(JsonWriter, ATreeWritesBackInItsOwnOrder) {
  const std::string text = R"({"b":1,"a":[true,null,-3,2.5,"x"],"b":{"c":{}},"e":18446744073709551615})";
  Result<Value> v = parse(text);
  ASSERT_TRUE(v);
  EXPECT_EQ(to_text(*v), text);
  EXPECT_EQ(to_text(*parse("1.50")), "1.5");
}

// An nlohmann::json object comes out with its keys sorted. The float widened to double prints all
// the digits of that double, not 0.1.
TEST(JsonWriter, GenericValuesComeOutSortedWithWidenedFloats) {
  nlohmann::json g = {{"y", static_cast<double>(0.1f)}, {"x", 1}, {"a", {{"k", nullptr}}}, {"n", -4}};
  EXPECT_EQ(to_text(g), R"({"a":{"k":null},"n":-4,"x":1,"y":0.10000000149011612})");
  EXPECT_EQ(to_text(nlohmann::json::array(), Style::Pretty), "[]");
}

}  // namespace
}  // namespace ovrex::json
