/*
 * Tests for reading and writing custom layouts as JSON: lists of viewer boxes and named layouts
 * holding such lists. Text readers report each error with a line and column, while the readers of
 * an already parsed JSON value report none. Three writers are checked: compact text with all
 * seventeen box keys in a fixed order and the shortest float that reads back, a pretty form with
 * two-space indents, and a JSON value whose keys come out sorted and whose floats are widened. The
 * round-trip test shows that every form reads back to equal boxes.
 */
#include "config/custom_layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "common/json_writer.h"

namespace ovrex::config {
namespace {

const char* const kDefaultBoxCompact =
    R"({"x":0.0,"y":0.0,"width":1.0,"height":1.0,"viewer_number":3,"viewer_type":"NdiSource",)"
    R"("clock_size":"Normal","font_scale":null,"clock_letter":null,"timezone":null,"clock_color":null,)"
    R"("show_tz_label":false,"tz_label_mode":"City","tz_offset_mode":"None","date_format":"Dmy",)"
    R"("logo_path":null,"audio_bars_channel_count":null})";

// Sets every optional field and uses values that test the writers: one third prints as 0.33333334,
// the tiny height prints in exponent form, the letter needs a multi-byte UTF-8 encoding, and the
// logo path holds a quote and a backslash that must be escaped.
ViewerBox full_box() {
  ViewerBox b;
  b.x = 1.0f / 3.0f;
  b.y = 0.1f;
  b.width = 0.125f;
  b.height = 1e-7f;
  b.viewer_number = 0;
  b.viewer_type = ViewerType::StudioClock;
  b.clock_size = ClockSize::Big;
  b.font_scale = 1.5f;
  b.clock_letter = U'\u00e9';
  b.timezone = "America/New_York";
  b.clock_color = Rgba{255, 0, 16, 128};
  b.show_tz_label = true;
  b.tz_label_mode = TzLabelMode::TzName;
  b.tz_offset_mode = TzOffsetMode::Local;
  b.date_format = DateFormat::Mdy;
  b.logo_path = "/logos/a \"b\"\\c.png";
  b.audio_bars_channel_count = 8;
  return b;
}

// Decodes a box list and writes it back compact, or gives "error: " and the message.
std::string boxes_outcome(std::string_view text) {
  // The result is either the boxes or an error string, so one string comparison checks both the
  // success and the failure cases.
  auto boxes = decode_boxes(text);
  return boxes ? encode_boxes_compact(boxes.value()) : "error: " + boxes.error();
}

// A single box given as the members after x, y, width and height, written back compact.
std::string with_members(const std::string& extra) {
  // The integer coordinates 0 and 1 come back from the compact writer as 0.0 and 1.0, which is why
  // a successful case can be compared with the default compact text.
  return R"([{"x":0,"y":0,"width":1,"height":1)" + extra + "}]";
}

// Only the first match is replaced, and `from` must occur in the text: if find returns npos,
// std::string::replace throws std::out_of_range.
std::string replace_in(std::string text, const std::string& from, const std::string& to) {
  text.replace(text.find(from), from.size(), to);
  return text;
}

// The default box list with one piece of its compact text replaced.
std::string default_box_with(const std::string& from, const std::string& to) {
  // Builds the expected output for a case that changes only a few fields of the default box, for
  // example swapping the NdiSource viewer type for Clock.
  return replace_in(std::string("[") + kDefaultBoxCompact + "]", from, to);
}

// Reported columns point at where the reader stops. For example,
// `[{"x":0,"y":0,"width":1,"height":1}]` ends its object at column 35, so a missing viewer_number
// is reported there. Unknown keys such as "z" are skipped even when repeated, while a repeated
// known key is refused. Enum values may be given as a bare name or as a one-key map with a null
// value. A box may also be a positional array of five to seventeen members, with the remaining
// fields taking their defaults. Values that underflow, such as 1e-50, read as 0, but values beyond
// the f32 range are refused.
TEST(LayoutBoxReading, AppliesTheFieldRulesAndDefaults) {
  const struct {
    std::string text;
    std::string outcome;
  } cases[] = {
      {with_members(R"(,"viewer_number":3)"), std::string("[") + kDefaultBoxCompact + "]"},
      {with_members(""), "error: missing field `viewer_number` at line 1 column 35"},
      {R"([{"y":0,"width":1,"height":1}])", "error: missing field `x` at line 1 column 29"},
      {with_members(R"(,"viewer_number":3,"z":{"a":[1,{}]})"), std::string("[") + kDefaultBoxCompact + "]"},
      {with_members(R"(,"z":null,"viewer_number":3,"z":[])"), std::string("[") + kDefaultBoxCompact + "]"},
      {R"([{"x":0,"x":0,"y":0,"width":1,"height":1,"viewer_number":3}])", "error: duplicate field `x` at line 1 column 9"},
      {with_members(R"(,"viewer_number":3,"viewer_type":"ndisource")"),
       "error: unknown variant `ndisource`, expected one of `NdiSource`, `Clock`, `ClockDate`, `StudioClock`, "
       "`Logo`, `AudioBars` at line 1 column 68"},
      {with_members(R"(,"viewer_number":3,"viewer_type":{"Clock":null})"),
       default_box_with(R"("viewer_type":"NdiSource")", R"("viewer_type":"Clock")")},
      {with_members(R"(,"viewer_number":3,"viewer_type":{"Clock":1})"),
       "error: invalid type: integer `1`, expected unit variant at line 1 column 77"},
      {with_members(R"(,"viewer_number":3,"clock_size":{"Big":null},"tz_offset_mode":"Utc","date_format":"Ymd")"),
       replace_in(default_box_with(R"("clock_size":"Normal")", R"("clock_size":"Big")"),
                  R"("tz_offset_mode":"None","date_format":"Dmy")", R"("tz_offset_mode":"Utc","date_format":"Ymd")")},
      {with_members(R"(,"viewer_number":3,"clock_letter":"AB")"),
       "error: invalid value: string \"AB\", expected a character at line 1 column 69"},
      {with_members(R"(,"viewer_number":3,"clock_letter":"")"),
       "error: invalid value: string \"\", expected a character at line 1 column 69"},
      {with_members(R"(,"viewer_number":3,"clock_letter":"\u00e9")"),
       default_box_with(R"("clock_letter":null)", "\"clock_letter\":\"\xC3\xA9\"")},
      {with_members(R"(,"viewer_number":3,"clock_color":[1,2,3])"),
       "error: invalid length 3, expected an array of length 4 at line 1 column 74"},
      {with_members(R"(,"viewer_number":3,"clock_color":[1,2,3,256])"),
       "error: invalid value: integer `256`, expected u8 at line 1 column 75"},
      {with_members(R"(,"viewer_number":3,"clock_color":[255,0,0,255])"),
       default_box_with(R"("clock_color":null)", R"("clock_color":[255,0,0,255])")},
      {with_members(R"(,"viewer_number":3,"font_scale":null,"timezone":null)"), std::string("[") + kDefaultBoxCompact + "]"},
      {with_members(R"(,"viewer_number":1.0)"), "error: invalid type: floating point `1.0`, expected u64 at line 1 column 52"},
      {with_members(R"(,"viewer_number":-1)"), "error: invalid value: integer `-1`, expected u64 at line 1 column 52"},
      {with_members(R"(,"viewer_number":0,"viewer_type":"Logo")"),
       default_box_with(R"("viewer_number":3,"viewer_type":"NdiSource")", R"("viewer_number":0,"viewer_type":"Logo")")},
      {with_members(R"(,"viewer_number":3,"show_tz_label":null)"),
       "error: invalid type: null, expected a boolean at line 1 column 70"},
      {R"([{"x":null,"y":0,"width":1,"height":1,"viewer_number":3}])",
       "error: invalid type: null, expected f32 at line 1 column 7"},
      {R"([{"x":"0","y":0,"width":1,"height":1,"viewer_number":3}])",
       "error: invalid type: string \"0\", expected f32 at line 1 column 7"},
      // A coordinate beyond the 32-bit range would become infinite and could never be read back.
      {R"([{"x":1e39,"y":0,"width":1,"height":1,"viewer_number":3}])",
       "error: invalid value: floating point `1e39`, expected a finite f32 at line 1 column 7"},
      {R"([{"x":0,"y":0,"width":-3.5e38,"height":1,"viewer_number":3}])",
       "error: invalid value: floating point `-3.5e38`, expected a finite f32 at line 1 column 23"},
      {with_members(R"(,"viewer_number":3,"font_scale":1e39)"),
       "error: invalid value: floating point `1e39`, expected a finite f32 at line 1 column 67"},
      {R"([{"x":1e-50,"y":0,"width":1,"height":1,"viewer_number":3}])", std::string("[") + kDefaultBoxCompact + "]"},
      {"[]", "[]"},
      {" [ ] \n", "[]"},
      {"[] x", "error: trailing characters at line 1 column 4"},
      {"{}", "error: invalid type: map, expected a sequence at line 1 column 1"},
      {"[5]", "error: invalid type: integer `5`, expected struct ViewerBox at line 1 column 2"},
      {R"([[0,0,1,1,3]])", std::string("[") + kDefaultBoxCompact + "]"},
      {R"([[0,0,1,1]])", "error: invalid length 4, expected struct ViewerBox with 17 elements at line 1 column 10"},
      {R"([[0,0,1,1,3,"Clock","Small",2]])",
       default_box_with(R"("viewer_type":"NdiSource","clock_size":"Normal","font_scale":null)",
                        R"("viewer_type":"Clock","clock_size":"Small","font_scale":2.0)")},
      {R"([[0,0,1,1,3,"NdiSource","Normal",null,null,null,null,false,"City","None","Dmy",null,null,1]])",
       "error: invalid length 18, expected struct ViewerBox with 17 elements at line 1 column 91"},
      {R"([{"x":0,"y":0,"width":1,"height":1,"viewer_number":3},{"x":0}])",
       "error: missing field `y` at line 1 column 61"},
      {"not json", "error: expected ident at line 1 column 2"},
  };
  // The streamed input names the failing case in the test output.
  for (const auto& c : cases) EXPECT_EQ(boxes_outcome(c.text), c.outcome) << c.text;
}

TEST(LayoutBoxReading, ValueReadersTakeTheLastOfARepeatedKeyAndGiveNoPosition) {
  // The repeated "x" key is only tolerated here because the value was parsed up front, and the
  // later value is kept. Compare the text reader, which refuses the same input as a duplicate
  // field.
  const auto parsed = nlohmann::json::parse(R"([{"x":5,"x":0.5,"y":0,"width":1,"height":1,"viewer_number":3}])");
  auto boxes = decode_boxes_value(parsed);
  ASSERT_TRUE(boxes) << boxes.error();
  EXPECT_EQ(boxes->at(0).x, 0.5f);
  // The error messages match those of the text reader but carry no line or column.
  EXPECT_EQ(decode_boxes_value(nlohmann::json::object()).error(), "invalid type: map, expected a sequence");
  EXPECT_EQ(decode_boxes_value(nlohmann::json::parse(R"([{"x":0}])")).error(), "missing field `y`");
  // A NaN can only reach the reader through a built value. Text JSON has no way to spell it, so
  // this check is only reachable from the value reader.
  EXPECT_EQ(decode_boxes_value(nlohmann::json::array({{{"x", NAN}, {"y", 0}, {"width", 1}, {"height", 1},
                                                       {"viewer_number", 1}}}))
                .error(),
            "invalid value: floating point `NaN`, expected a finite f32");
}

TEST(LayoutWriting, CompactFormHoldsAllSeventeenKeysWithShortestFloats) {
  // An empty list is written as a bare empty array with no spaces.
  EXPECT_EQ(encode_boxes_compact({}), "[]");
  // Keys appear in declaration order. The optional fields are written with their values here, and
  // as null when unset, as the default compact constant shows.
  EXPECT_EQ(encode_boxes_compact({full_box()}),
            "[{\"x\":0.33333334,\"y\":0.1,\"width\":0.125,\"height\":1e-7,\"viewer_number\":0,"
            "\"viewer_type\":\"StudioClock\",\"clock_size\":\"Big\",\"font_scale\":1.5,\"clock_letter\":\"\xC3\xA9\","
            "\"timezone\":\"America/New_York\",\"clock_color\":[255,0,16,128],\"show_tz_label\":true,"
            "\"tz_label_mode\":\"TzName\",\"tz_offset_mode\":\"Local\",\"date_format\":\"Mdy\","
            "\"logo_path\":\"/logos/a \\\"b\\\"\\\\c.png\",\"audio_bars_channel_count\":8}]");
}

// Infinity and NaN have no JSON spelling, so both writers emit null in their place.
TEST(LayoutWriting, NonFiniteValuesAreWrittenAsNull) {
  ViewerBox b;
  b.x = std::numeric_limits<float>::infinity();
  b.font_scale = std::nanf("");
  const std::string text = encode_boxes_compact({b});
  EXPECT_NE(text.find("\"x\":null"), std::string::npos);
  EXPECT_NE(text.find("\"font_scale\":null"), std::string::npos);
  // The text does not read back, because x is required to be a finite number. A null font_scale,
  // on the other hand, reads as unset.
  EXPECT_FALSE(decode_boxes(text));  // null is no coordinate
  const auto value = boxes_to_json_value({b});
  EXPECT_TRUE(value[0]["x"].is_null());
  EXPECT_TRUE(value[0]["font_scale"].is_null());
}

TEST(LayoutWriting, PrettyFormOfAnEmptyLayoutIsFourLines) {
  // There is no trailing newline, and an empty box list stays on the same line as its key.
  EXPECT_EQ(encode_layout_pretty(CustomLayout{"A", {}}), "{\n  \"name\": \"A\",\n  \"boxes\": []\n}");
}

// Arrays are expanded one element per line, as the colour bytes show. Floats with no fraction keep
// a ".0", for example y.
TEST(LayoutWriting, PrettyFormPutsEveryKeyAndColourByteOnItsOwnLine) {
  ViewerBox b;
  b.x = 1.0f / 3.0f;
  b.width = 0.5f;
  b.height = 0.5f;
  b.viewer_number = 0;
  b.viewer_type = ViewerType::Clock;
  b.clock_color = Rgba{10, 20, 30, 255};
  b.timezone = "Asia/Tokyo";
  EXPECT_EQ(encode_layout_pretty(CustomLayout{"Clocks", {b}}),
            "{\n"
            "  \"name\": \"Clocks\",\n"
            "  \"boxes\": [\n"
            "    {\n"
            "      \"x\": 0.33333334,\n"
            "      \"y\": 0.0,\n"
            "      \"width\": 0.5,\n"
            "      \"height\": 0.5,\n"
            "      \"viewer_number\": 0,\n"
            "      \"viewer_type\": \"Clock\",\n"
            "      \"clock_size\": \"Normal\",\n"
            "      \"font_scale\": null,\n"
            "      \"clock_letter\": null,\n"
            "      \"timezone\": \"Asia/Tokyo\",\n"
            "      \"clock_color\": [\n"
            "        10,\n"
            "        20,\n"
            "        30,\n"
            "        255\n"
            "      ],\n"
            "      \"show_tz_label\": false,\n"
            "      \"tz_label_mode\": \"City\",\n"
            "      \"tz_offset_mode\": \"None\",\n"
            "      \"date_format\": \"Dmy\",\n"
            "      \"logo_path\": null,\n"
            "      \"audio_bars_channel_count\": null\n"
            "    }\n"
            "  ]\n"
            "}");
}

// The value form puts keys in alphabetical order. Floats are widened to double when stored, so
// 0.1f is written with its exact double digits instead of the shortest f32 text.
TEST(LayoutWriting, ValueFormSortsKeysAndWidensFloats) {
  ViewerBox b;
  b.x = 0.1f;
  b.y = 0.5f;
  b.width = 1.0f;
  b.height = 1.0f;
  b.viewer_number = 2;
  b.clock_letter = U'A';
  EXPECT_EQ(json::to_text(boxes_to_json_value({b})),
            R"([{"audio_bars_channel_count":null,"clock_color":null,"clock_letter":"A","clock_size":"Normal",)"
            R"("date_format":"Dmy","font_scale":null,"height":1.0,"logo_path":null,"show_tz_label":false,)"
            R"("timezone":null,"tz_label_mode":"City","tz_offset_mode":"None","viewer_number":2,)"
            R"("viewer_type":"NdiSource","width":1.0,"x":0.10000000149011612,"y":0.5}])");
  // An empty list still gives an array, not null.
  EXPECT_EQ(json::to_text(boxes_to_json_value({})), "[]");
}

// Every writer must read back to equal boxes, including the widened floats of the value form.
// Equality is checked with operator== on ViewerBox and CustomLayout.
TEST(LayoutWriting, EveryFormReadsBackTheSameBoxes) {
  ViewerBox plain;
  plain.x = 0.6666667f;
  plain.width = 0.33333334f;
  plain.height = 0.33333334f;
  plain.viewer_number = 9;
  const std::vector<ViewerBox> boxes{full_box(), plain};
  EXPECT_EQ(decode_boxes(encode_boxes_compact(boxes)).value(), boxes);
  EXPECT_EQ(decode_boxes_value(boxes_to_json_value(boxes)).value(), boxes);
  EXPECT_EQ(decode_boxes(json::to_text(boxes_to_json_value(boxes))).value(), boxes);
  // The name holds non-ASCII bytes, which must survive the pretty writer and the reader unchanged.
  const CustomLayout layout{"Studio \xE2\x80\x94 A", boxes};
  EXPECT_EQ(decode_layout(encode_layout_pretty(layout)).value(), layout);
}

// A layout is read either from an object with "name" and "boxes" or from a two-element array in
// that order. Extra object keys are ignored, and each box inside it follows the box rules,
// including the positional form.
TEST(LayoutReading, NameAndBoxesFromObjectOrPair) {
  const struct {
    const char* text;
    const char* outcome;  // the name and box count, or the error
  } cases[] = {
      {R"({"boxes":[],"name":"A","extra":{"k":[1]}})", "A/0"},
      {R"({"name":"B","boxes":[[0,0,1,1,1],[0,0,1,1,2]]})", "B/2"},
      {R"(["C",[]])", "C/0"},
      {R"(["C"])", "error: invalid length 1, expected struct CustomLayout with 2 elements at line 1 column 5"},
      {R"({})", "error: missing field `name` at line 1 column 2"},
      {R"({"boxes":[]})", "error: missing field `name` at line 1 column 12"},
      {R"({"name":"A"})", "error: missing field `boxes` at line 1 column 12"},
      {R"({"name":"A","name":"B","boxes":[]})", "error: duplicate field `name` at line 1 column 13"},
      {R"({"name":1,"boxes":[]})", "error: invalid type: integer `1`, expected a string at line 1 column 9"},
      {R"({"name":"A","boxes":{}})", "error: invalid type: map, expected a sequence at line 1 column 21"},
      {R"("A")", "error: invalid type: string \"A\", expected struct CustomLayout at line 1 column 1"},
  };
  for (const auto& c : cases) {
    auto layout = decode_layout(c.text);
    const std::string got =
        layout ? layout->name + "/" + std::to_string(layout->boxes.size()) : "error: " + layout.error();
    EXPECT_EQ(got, c.outcome) << c.text;
  }
  // The value reader takes the same shapes but reports a missing field without a position.
  auto from_value = decode_layout_value(nlohmann::json{{"name", "V"}, {"boxes", nlohmann::json::array()}});
  ASSERT_TRUE(from_value);
  EXPECT_EQ(from_value->name, "V");
  EXPECT_EQ(decode_layout_value(nlohmann::json{{"boxes", nlohmann::json::array()}}).error(), "missing field `name`");
}

// One bad box in any layout makes the whole list fail, and its position is given in the text of
// the whole list: column 55 is the end of the four-element box array in the second layout.
TEST(LayoutReading, AListFailsAsAWholeWhenOneLayoutFails) {
  auto good = decode_layout_list(R"([{"name":"A","boxes":[]},{"name":"B","boxes":[[0,0,1,1,1]]}])");
  ASSERT_TRUE(good);
  EXPECT_EQ(good->size(), 2u);
  auto bad = decode_layout_list(R"([{"name":"A","boxes":[]},{"name":"B","boxes":[[0,0,1,1]]}])");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "invalid length 4, expected struct ViewerBox with 17 elements at line 1 column 55");
  EXPECT_EQ(decode_layout_list("[]").value().size(), 0u);
  EXPECT_EQ(decode_layout_list("{}").error(), "invalid type: map, expected a sequence at line 1 column 1");
}

// The patterns use strftime-style conversions for day, month and four-digit year.
TEST(LayoutDateFormats, NameTheirPatterns) {
  EXPECT_EQ(date_format_pattern(DateFormat::Dmy), "%d/%m/%Y");
  EXPECT_EQ(date_format_pattern(DateFormat::Ymd), "%Y-%m-%d");
  EXPECT_EQ(date_format_pattern(DateFormat::Mdy), "%m/%d/%Y");
}

}  // namespace
}  // namespace ovrex::config
