/*
 * Tests the JSON reader against exact results and messages. parse turns text into a Value tree
 * that keeps each number's kind, decoded strings, and members in text order. decode runs that tree
 * through readers built from the same pieces: leaf readers, read_enum and read_variant,
 * RecordReader, and the array_of, map_of, fixed_array and nullable wrappers. Errors from parsed
 * text end with a line and column. decode_generic reads an nlohmann::json value instead, and its
 * messages carry no position. refuse_repeated_members is a separate pass over a parsed tree.
 */
#include "common/json_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <array>
#include <optional>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

namespace ovrex::json {
namespace {

// The error text of a failed parse, or "ok".
std::string parse_outcome(std::string_view text) {
  // Turns a Result into one string, so a table row can check either success or the exact error
  // with a single EXPECT_EQ.
  Result<Value> r = parse(text);
  return r ? "ok" : r.error();
}

// Columns count from 1 and point at the offending character: in "[] x" the x is column 4. When the
// text ends too soon, the column is one past its last character, so three blanks give column 4. A
// number out of range is reported at its first character, while a malformed number is reported
// where it goes wrong.
TEST(JsonParse, AcceptsOneValueWithBlanksAroundAndRefusesMalformedText) {
  const struct {
    std::string text;
    const char* outcome;
  } cases[] = {
      {"[]", "ok"},
      {" \t\r\n{\"a\": [1, -2, 3.5e-1, true, false, null, \"x\"]} \n", "ok"},
      {"[] x", "trailing characters at line 1 column 4"},
      {"{} {}", "trailing characters at line 1 column 4"},
      {"", "EOF while parsing a value at line 1 column 1"},
      {"   ", "EOF while parsing a value at line 1 column 4"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"{a:1}", "key must be a string at line 1 column 2"},
      {"[1", "EOF while parsing a list at line 1 column 3"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 7"},
      {"\"abc", "EOF while parsing a string at line 1 column 5"},
      {"nul", "EOF while parsing a value at line 1 column 4"},
      {"nulx", "expected ident at line 1 column 4"},
      {"01", "invalid number at line 1 column 2"},
      {"-", "invalid number at line 1 column 2"},
      {"1.", "invalid number at line 1 column 3"},
      {"1e", "invalid number at line 1 column 3"},
      {"+1", "expected value at line 1 column 1"},
      {"1e400", "number out of range at line 1 column 1"},
      {"-1e400", "number out of range at line 1 column 1"},
      {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"\"\\u12\"", "invalid escape at line 1 column 6"},
      {"\"\\ud800\"", "lone leading surrogate in hex escape at line 1 column 8"},
      {"\"\\udc00\"", "lone trailing surrogate in hex escape at line 1 column 8"},
      {"\"\xff\"", "invalid UTF-8 in string at line 1 column 1"},
      {"{\n  \"a\": 1,\n  \"b\": x\n}", "expected value at line 3 column 8"},
      {"\xEF\xBB\xBF[]", "expected value at line 1 column 1"},
  };
  // Every case shares one assertion, so streaming c.text names the row that failed.
  for (const auto& c : cases) EXPECT_EQ(parse_outcome(c.text), c.outcome) << c.text;
}

// A depth of exactly kMaxDepth brackets parses, and one more is refused at the first bracket past
// the limit. Column 129 therefore ties this test to a kMaxDepth of 128.
TEST(JsonParse, LimitsNestingDepth) {
  const std::string deepest_allowed = std::string(kMaxDepth, '[') + std::string(kMaxDepth, ']');
  EXPECT_TRUE(parse(deepest_allowed));
  const std::string too_deep = std::string(kMaxDepth + 1, '[') + std::string(kMaxDepth + 1, ']');
  EXPECT_EQ(parse_outcome(too_deep), "recursion limit exceeded at line 1 column 129");
  // A very deep, never-closed input only has to fail; its message is not checked.
  const std::string too_deep_objects = std::string(100000, '[');
  EXPECT_FALSE(parse(too_deep_objects));
}

// A whole number that fits u64 is Unsigned, and a negative one that fits i64 is Negative. Anything
// with a fraction or exponent, or outside both ranges, is Float. For example, 18446744073709551616
// is one past the u64 maximum, so it becomes Float.
TEST(JsonParse, TellsIntegersApartFromFractions) {
  const struct {
    const char* text;
    Value::NumberKind kind;
  } cases[] = {
      {"0", Value::NumberKind::Unsigned},
      {"18446744073709551615", Value::NumberKind::Unsigned},
      {"18446744073709551616", Value::NumberKind::Float},
      {"-9223372036854775808", Value::NumberKind::Negative},
      {"-9223372036854775809", Value::NumberKind::Float},
      {"1.0", Value::NumberKind::Float},
      {"1e2", Value::NumberKind::Float},
      {"1E-2", Value::NumberKind::Float},
  };
  for (const auto& c : cases) {
    Result<Value> v = parse(c.text);
    ASSERT_TRUE(v) << c.text;
    EXPECT_EQ(v->number_kind, c.kind) << c.text;
  }
  EXPECT_EQ(parse("18446744073709551615")->unsigned_value, 18446744073709551615ull);
  EXPECT_EQ(parse("-9223372036854775808")->negative_value, std::numeric_limits<std::int64_t>::min());
  // An exponent too small underflows to 0.0 and is accepted, unlike 1e400 in the first test, which
  // is refused as out of range.
  EXPECT_EQ(parse("1e-400")->float_value, 0.0);
}

TEST(JsonParse, DecodesEscapesToUtf8) {
  Result<Value> v = parse(R"("\"\\\/\b\f\n\r\t\u00e9\u20AC\ud83d\ude00é")");
  ASSERT_TRUE(v) << v.error();
  EXPECT_EQ(v->text, "\"\\/\b\f\n\r\t\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xC3\xA9");
}

// parse itself keeps all three members, including the repeated key. find returns the last member
// with that key, which is why "b" gives 3, and it returns nullptr when no member has the key.
TEST(JsonParse, KeepsMembersInTextOrderWithRepeatedKeys) {
  Result<Value> v = parse(R"({"b":1,"a":2,"b":3})");
  ASSERT_TRUE(v);
  ASSERT_EQ(v->members.size(), 3u);
  EXPECT_EQ(v->members[0].key, "b");
  EXPECT_EQ(v->members[1].key, "a");
  EXPECT_EQ(v->find("b")->unsigned_value, 3u);
  EXPECT_EQ(v->find("c"), nullptr);
}

TEST(JsonParse, RepeatedMembersAreRefusedAtAnyDepthFirstInTextOrder) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {R"({"a":1,"b":2})", "ok"},
      {R"({"a":{"b":1},"c":{"b":2}})", "ok"},  // the same key in two objects
      {R"([{"a":1},{"a":2}])", "ok"},
      {R"("text")", "ok"},
      {R"({"caption":5,"caption":"x"})", "duplicate field `caption` at line 1 column 14"},
      {R"({"a":1,"a":1})", "duplicate field `a` at line 1 column 8"},  // the same value too
      {R"({"a":1,"\u0061":2})", "duplicate field `a` at line 1 column 8"},  // the same key written otherwise
      {R"({"x":{"k":[{"d":1,"d":2}]}})", "duplicate field `d` at line 1 column 19"},
      {"[1,\n {\"a\":0,\n  \"a\":1}]", "duplicate field `a` at line 3 column 3"},
      // The first in the text: a repeat nested in an earlier member comes before a later repeat.
      {R"({"a":{"z":1,"z":2},"a":3})", "duplicate field `z` at line 1 column 13"},
      {R"({"a":3,"a":{"z":1,"z":2}})", "duplicate field `a` at line 1 column 8"},
  };
  for (const auto& [text, expected] : cases) {
    Result<Value> tree = parse(text);
    ASSERT_TRUE(tree) << text;
    // Status is tested as a bool, and error() is read only when it is false.
    const Status unique = refuse_repeated_members(tree.value());
    EXPECT_EQ(unique ? std::string("ok") : unique.error(), expected) << text;
  }
  // A tree without positions names none.
  Value made = Value::make_object({Member{"k", {}, Value::make_null()}, Member{"k", {}, Value::make_bool(true)}});
  EXPECT_EQ(refuse_repeated_members(made).error(), "duplicate field `k`");
}

// Reads `text` with `read` and gives the value's text form or the error.
template <class Read>
std::string outcome(std::string_view text, Read read) {
  // decode parses the text and applies read. The if constexpr chain then picks a printout by the
  // reader's result type: strings as they are, char32_t as U+ followed by the decimal code, bool
  // as a word, floats at 9 significant digits, and anything else through std::to_string.
  auto r = decode(text, read);
  if (!r) return "error: " + r.error();
  if constexpr (std::is_same_v<std::remove_cvref_t<decltype(r.value())>, std::string>) {
    return r.value();
  } else if constexpr (std::is_same_v<std::remove_cvref_t<decltype(r.value())>, char32_t>) {
    return "U+" + std::to_string(static_cast<unsigned>(r.value()));
  } else if constexpr (std::is_same_v<std::remove_cvref_t<decltype(r.value())>, bool>) {
    return r.value() ? "true" : "false";
  } else if constexpr (std::is_floating_point_v<std::remove_cvref_t<decltype(r.value())>>) {
    std::ostringstream s;
    // Nine significant digits are enough to tell any two float values apart, so a rounding
    // difference shows in the output.
    s.precision(9);
    s << r.value();
    return s.str();
  } else {
    return std::to_string(r.value());
  }
}

// A value of the wrong kind fails with "invalid type", and a right-kind value outside the target's
// range fails with "invalid value". "-0" parses as an integer, so read_u64 takes it. "1e2" is a
// Float, so read_u64 refuses it even though it is whole, and the message prints it as 100.0.
TEST(JsonLeafReaders, AcceptOnlyTheirTypeAndRange) {
  EXPECT_EQ(outcome("0", read_u64), "0");
  EXPECT_EQ(outcome("18446744073709551615", read_u64), "18446744073709551615");
  EXPECT_EQ(outcome("-0", read_u64), "0");
  EXPECT_EQ(outcome("-1", read_u64), "error: invalid value: integer `-1`, expected u64 at line 1 column 1");
  EXPECT_EQ(outcome("1.0", read_u64),
            "error: invalid type: floating point `1.0`, expected u64 at line 1 column 1");
  EXPECT_EQ(outcome("1e2", read_u64),
            "error: invalid type: floating point `100.0`, expected u64 at line 1 column 1");
  EXPECT_EQ(outcome("18446744073709551616", read_u64),
            "error: invalid type: floating point `18446744073709552000.0`, expected u64 at line 1 column 1");
  EXPECT_EQ(outcome("\"1\"", read_u64), "error: invalid type: string \"1\", expected u64 at line 1 column 1");
  EXPECT_EQ(outcome("null", read_u64), "error: invalid type: null, expected u64 at line 1 column 1");
  EXPECT_EQ(outcome("4294967295", read_u32), "4294967295");
  EXPECT_EQ(outcome("4294967296", read_u32),
            "error: invalid value: integer `4294967296`, expected u32 at line 1 column 1");
  EXPECT_EQ(outcome("65535", read_u16), "65535");
  EXPECT_EQ(outcome("70000", read_u16), "error: invalid value: integer `70000`, expected u16 at line 1 column 1");
  EXPECT_EQ(outcome("255", read_u8), "255");
  EXPECT_EQ(outcome("256", read_u8), "error: invalid value: integer `256`, expected u8 at line 1 column 1");
  EXPECT_EQ(outcome("-2147483648", read_i32), "-2147483648");
  EXPECT_EQ(outcome("-1", read_i32), "-1");
  EXPECT_EQ(outcome("3000000000", read_i32),
            "error: invalid value: integer `3000000000`, expected i32 at line 1 column 1");
  EXPECT_EQ(outcome("-2147483649", read_i32),
            "error: invalid value: integer `-2147483649`, expected i32 at line 1 column 1");
  EXPECT_EQ(outcome("-9223372036854775808", read_i64), "-9223372036854775808");
  EXPECT_EQ(outcome("true", read_bool), "true");
  EXPECT_EQ(outcome("null", read_bool), "error: invalid type: null, expected a boolean at line 1 column 1");
  EXPECT_EQ(outcome("1", read_bool), "error: invalid type: integer `1`, expected a boolean at line 1 column 1");
  EXPECT_EQ(outcome("\"a\\u0000b\"", read_string), std::string("a\0b", 3));
  EXPECT_EQ(outcome("5", read_string), "error: invalid type: integer `5`, expected a string at line 1 column 1");
  // read_char needs exactly one character. A two-byte UTF-8 character yields its code point, 233,
  // while two characters or none are refused as invalid values.
  EXPECT_EQ(outcome("\"\xC3\xA9\"", read_char), "U+233");
  EXPECT_EQ(outcome("\"AB\"", read_char),
            "error: invalid value: string \"AB\", expected a character at line 1 column 1");
  EXPECT_EQ(outcome("\"\"", read_char), "error: invalid value: string \"\", expected a character at line 1 column 1");
}

// read_f32 takes any number kind and rounds it. 1e-50 underflows to 0, and 1e39 lies beyond the
// largest float, so it becomes infinity. read_finite_f32 refuses that infinity but accepts the
// largest finite float, 3.4028235e38.
TEST(JsonLeafReaders, Float32TakesAnyNumberAndTheFiniteReaderRefusesOverflow) {
  EXPECT_EQ(read_f32(*parse("1")).value(), 1.0f);
  EXPECT_EQ(read_f32(*parse("-3")).value(), -3.0f);
  EXPECT_EQ(read_f32(*parse("0.1")).value(), 0.1f);
  EXPECT_EQ(read_f32(*parse("0.66666667")).value(), 0.6666667f);
  EXPECT_EQ(read_f32(*parse("1e-50")).value(), 0.0f);
  EXPECT_TRUE(std::isinf(read_f32(*parse("1e39")).value()));
  EXPECT_EQ(outcome("1e39", read_finite_f32),
            "error: invalid value: floating point `1e39`, expected a finite f32 at line 1 column 1");
  EXPECT_EQ(outcome("-1e39", read_finite_f32),
            "error: invalid value: floating point `-1e39`, expected a finite f32 at line 1 column 1");
  EXPECT_EQ(outcome("3.4028235e38", read_finite_f32), "3.40282347e+38");
  EXPECT_EQ(outcome("null", read_f32), "error: invalid type: null, expected f32 at line 1 column 1");
  EXPECT_EQ(outcome("\"1\"", read_f32), "error: invalid type: string \"1\", expected f32 at line 1 column 1");
  // A generic value may hold a NaN, which the finite reader refuses.
  Result<float> nan = decode_generic(nlohmann::json(std::nan("")), read_finite_f32);
  ASSERT_FALSE(nan);
  EXPECT_EQ(nan.error(), "invalid value: floating point `NaN`, expected a finite f32");
}

// The names are in the enumerators' order, and the tests expect a name's index to become the
// enumerator: "Video", at index 1, gives Levels::Video.
constexpr std::array<std::string_view, 3> kLevels{"Full", "Video", "Extended"};
enum class Levels { Full, Video, Extended };

// The "enum Levels" text is what the "expected …" part of the error messages quotes.
Result<Levels> read_levels(const Value& v) { return read_enum<Levels>(v, kLevels, "enum Levels"); }

// A variant is either its exact name as a string or an object with that single key and a null
// value. Matching is exact, so case and blanks count. An unknown key in the object form is
// reported at the key (column 2), a non-null value at the value (column 9), and a wrong member
// count at the object itself.
TEST(JsonEnumerations, ReadFromNameOrSingleKeyObject) {
  const struct {
    const char* text;
    const char* outcome;
  } cases[] = {
      {R"("Video")", "1"},
      {R"({"Video":null})", "1"},
      {R"( { "Extended" : null } )", "2"},
      {R"("full")", "error: unknown variant `full`, expected one of `Full`, `Video`, `Extended` at line 1 column 1"},
      {R"(" Full")", "error: unknown variant ` Full`, expected one of `Full`, `Video`, `Extended` at line 1 column 1"},
      {R"({"Bogus":null})", "error: unknown variant `Bogus`, expected one of `Full`, `Video`, `Extended` at line 1 column 2"},
      {R"({"Full":null,"Video":null})",
       "error: invalid value: map with 2 members, expected a map with a single key for enum Levels at line 1 column 1"},
      {R"({})", "error: invalid value: map with 0 members, expected a map with a single key for enum Levels at line 1 column 1"},
      {R"({"Full":0})", "error: invalid type: integer `0`, expected unit variant at line 1 column 9"},
      {R"(["Full"])", "error: invalid type: sequence, expected enum Levels at line 1 column 1"},
      {R"(5)", "error: invalid type: integer `5`, expected enum Levels at line 1 column 1"},
  };
  for (const auto& c : cases) {
    auto r = decode(c.text, read_levels);
    const std::string got = r ? std::to_string(static_cast<int>(r.value())) : "error: " + r.error();
    EXPECT_EQ(got, c.outcome) << c.text;
  }
}

// With only one name, the message lists it alone, without "one of".
TEST(JsonEnumerations, OneNameListsItWithoutOneOf) {
  const std::string_view names[] = {"Custom"};
  Result<Variant> r = read_variant(*parse("\"Other\""), names, "enum X");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "unknown variant `Other`, expected `Custom` at line 1 column 1");
}

// read_variant gives the variant's index and a pointer to its value in the object form. The
// pointer is null when the variant was written as a bare string.
TEST(JsonEnumerations, HandBackTheDataOfAVariant) {
  const std::string_view names[] = {"Ndi", "DeckLink"};
  Result<Value> v = parse(R"({"DeckLink":{"device_index":3}})");
  Result<Variant> r = read_variant(*v, names, "enum OutputType");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->index, 1u);
  ASSERT_NE(r->data, nullptr);
  EXPECT_EQ(r->data->find("device_index")->unsigned_value, 3u);
  Result<Variant> bare = read_variant(*parse("\"DeckLink\""), names, "enum OutputType");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->data, nullptr);
}

// A record with every kind of member.
struct Sample {
  std::uint64_t id = 0;
  std::string name;
  bool flag = true;
  // Read with nullable, so both an explicit null and a missing member leave it empty.
  std::optional<std::uint32_t> limit;
  Levels levels = Levels::Full;
};

// The order of registration is also the element order of the array form: id, name, flag, limit,
// levels. A missing optional member leaves the default already held in out.
Result<Sample> read_sample(const Value& value) {
  Sample out;
  RecordReader record("struct Sample");
  record.required("id", out.id, read_u64)
      .required("name", out.name, read_string)
      .optional("flag", out.flag, read_bool)
      .optional("limit", out.limit, nullable(read_u32))
      .optional("levels", out.levels, read_levels);
  // On failure, the Status text is carried into the Result through make_error; out is returned
  // only when every member was read.
  if (Status s = record.read(value); !s) return make_error(s.error());
  return out;
}

// Prints the fields joined by "|", with levels as its enumerator number, so each record case fits
// in one expected string.
std::string sample_outcome(std::string_view text) {
  Result<Sample> r = decode(text, read_sample);
  if (!r) return "error: " + r.error();
  return std::to_string(r->id) + "|" + r->name + "|" + (r->flag ? "true" : "false") + "|" +
         (r->limit ? std::to_string(*r->limit) : "none") + "|" +
         std::to_string(static_cast<int>(r->levels));
}

// In the object form, members may come in any order. Unknown members are skipped even when
// repeated, as "z" is here, but a repeated known member is refused. A missing field is reported at
// the closing brace. The array form needs at least the required members, two here, and at most all
// five. Its length errors are reported at the closing bracket and always state the full count of
// 5.
TEST(JsonRecords, ReadFromObjectOrArrayWithDefaultsAndStrictErrors) {
  const struct {
    const char* text;
    const char* outcome;
  } cases[] = {
      {R"({"id":1,"name":"a"})", "1|a|true|none|0"},
      {R"({"levels":"Video","name":"a","limit":7,"flag":false,"id":1})", "1|a|false|7|1"},
      {R"({"id":1,"name":"a","limit":null})", "1|a|true|none|0"},
      {R"({"z":{"deep":[1,{"x":null}]},"id":1,"z":2,"name":"a"})", "1|a|true|none|0"},
      {R"({"id":1,"id":2,"name":"a"})", "error: duplicate field `id` at line 1 column 9"},
      {R"({"name":"a"})", "error: missing field `id` at line 1 column 12"},
      {R"({})", "error: missing field `id` at line 1 column 2"},
      {R"({"id":1})", "error: missing field `name` at line 1 column 8"},
      {R"({"id":"1","name":"a"})", "error: invalid type: string \"1\", expected u64 at line 1 column 7"},
      {R"({"id":1,"name":"a","flag":null})", "error: invalid type: null, expected a boolean at line 1 column 27"},
      {R"([1,"a"])", "1|a|true|none|0"},
      {R"([1,"a",false,3,"Extended"])", "1|a|false|3|2"},
      {R"([1])", "error: invalid length 1, expected struct Sample with 5 elements at line 1 column 3"},
      {R"([])", "error: invalid length 0, expected struct Sample with 5 elements at line 1 column 2"},
      {R"([1,"a",false,3,"Full",6])", "error: invalid length 6, expected struct Sample with 5 elements at line 1 column 24"},
      {R"("x")", "error: invalid type: string \"x\", expected struct Sample at line 1 column 1"},
      {R"(null)", "error: invalid type: null, expected struct Sample at line 1 column 1"},
      {R"({"id":1,"name":"a"} x)", "error: trailing characters at line 1 column 21"},
  };
  for (const auto& c : cases) EXPECT_EQ(sample_outcome(c.text), c.outcome) << c.text;
}

// Without parsed text, the messages have no position, and the unknown "extra" member is skipped as
// it is in text.
TEST(JsonRecords, GenericValuesGiveMessagesWithoutPosition) {
  nlohmann::json generic = {{"name", "a"}};
  Result<Sample> r = decode_generic(generic, read_sample);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "missing field `id`");
  Result<Sample> ok = decode_generic(nlohmann::json{{"id", 4}, {"name", "b"}, {"extra", {1, 2}}}, read_sample);
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(ok->id, 4u);
}

// alias attaches to the member registered just before it, so any of the three names fills the same
// vector. Two of them in one object count as a duplicate: the error uses the first-registered name
// and the position of the later key, column 17.
TEST(JsonRecords, EarlierNamesFillTheSameMemberAndCountAsDuplicates) {
  auto read = [&](const Value& value) -> Result<std::vector<std::string>> {
    std::vector<std::string> out;
    RecordReader record("struct Legacy");
    record.optional("launchpad_order", out, array_of(read_string)).alias("pad_order").alias("page_order");
    if (Status s = record.read(value); !s) return make_error(s.error());
    return out;
  };
  auto only_earlier = decode(R"({"page_order":["a","b"]})", read);
  ASSERT_TRUE(only_earlier);
  EXPECT_EQ(only_earlier.value(), (std::vector<std::string>{"a", "b"}));
  auto both = decode(R"({"pad_order":[],"launchpad_order":[]})", read);
  ASSERT_FALSE(both);
  EXPECT_EQ(both.error(), "duplicate field `launchpad_order` at line 1 column 17");
}

// required_in_array makes "external" optional in an object but required in an array. The array
// form therefore needs 2 elements, and [true] fails at its closing bracket, column 6.
TEST(JsonRecords, AMemberRequiredInArrayFormOnly) {
  auto read = [](const Value& value) -> Result<int> {
    bool embedded = false;
    std::optional<std::string> external;
    RecordReader record("struct Pair");
    record.required("embedded", embedded, read_bool)
        .optional("external", external, nullable(read_string))
        .required_in_array();
    if (Status s = record.read(value); !s) return make_error(s.error());
    // The result only shows whether "external" was filled, which tells the two forms apart.
    return external ? 2 : 1;
  };
  EXPECT_EQ(decode(R"({"embedded":true})", read).value(), 1);
  EXPECT_EQ(decode(R"([true,"x"])", read).value(), 2);
  auto short_array = decode(R"([true])", read);
  ASSERT_FALSE(short_array);
  EXPECT_EQ(short_array.error(), "invalid length 1, expected struct Pair with 2 elements at line 1 column 6");
}

// keep_unknown collects the members that match no registered name, in text order, each with its
// whole value.
TEST(JsonRecords, UnknownMembersCanBeHandedBack) {
  std::vector<Member> unknown;
  bool enable = false;
  RecordReader record("struct ProtocolMode");
  record.optional("enable", enable, read_bool).keep_unknown(unknown);
  Result<Value> v = parse(R"({"x":1,"enable":true,"y":{"z":[null]}})");
  ASSERT_TRUE(record.read(*v));
  EXPECT_TRUE(enable);
  ASSERT_EQ(unknown.size(), 2u);
  EXPECT_EQ(unknown[0].key, "x");
  EXPECT_EQ(unknown[1].key, "y");
  // The kept value compares equal to a freshly parsed copy of the same text.
  EXPECT_EQ(unknown[1].value, *parse(R"({"z":[null]})"));
}

// fixed_array needs the exact length and reports a wrong length at the closing bracket, while a
// bad element is reported at that element, column 6.
TEST(JsonComposites, ArraysMapsAndFixedArrays) {
  auto colour = fixed_array<4>(read_u8);
  EXPECT_EQ(decode("[255,0,0,255]", colour).value(), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
  EXPECT_EQ(decode("[1,2,3]", colour).error(), "invalid length 3, expected an array of length 4 at line 1 column 7");
  EXPECT_EQ(decode("[1,2,3,4,5]", colour).error(),
            "invalid length 5, expected an array of length 4 at line 1 column 11");
  EXPECT_EQ(decode("[1,2,256,4]", colour).error(),
            "invalid value: integer `256`, expected u8 at line 1 column 6");

  auto list = decode(R"(["a",null])", array_of(nullable(read_string)));
  ASSERT_TRUE(list);
  EXPECT_EQ(list->size(), 2u);
  EXPECT_FALSE((*list)[1].has_value());
  EXPECT_EQ(decode("{}", array_of(read_string)).error(),
            "invalid type: map, expected a sequence at line 1 column 1");
  EXPECT_EQ(decode(R"(["a",1])", array_of(read_string)).error(),
            "invalid type: integer `1`, expected a string at line 1 column 6");

  // map_of keeps one entry per key, and the later of two repeats wins, so "a" maps to "3".
  auto map = decode(R"({"a":"1","b":"2","a":"3"})", map_of(read_string));
  ASSERT_TRUE(map);
  EXPECT_EQ(map->size(), 2u);
  EXPECT_EQ(map->at("a"), "3");
  EXPECT_EQ(decode("[]", map_of(read_string)).error(), "invalid type: sequence, expected a map at line 1 column 1");
}

}  // namespace
}  // namespace ovrex::json
