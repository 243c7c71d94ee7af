/*
 * Tests decoding of the legacy JSON configuration file into MultiviewerConfig, and
 * legacy_custom_layouts, which reads only the custom layouts from such a file. The fixture gives
 * the fake host a fixed HOSTNAME and installs its seams, so defaults that come from the host are
 * predictable. Decoding accepts an object form with some older key names and a positional array
 * form of up to 47 fields. Documents are refused for repeated keys, trailing text, out-of-range
 * values or wrong shapes.
 */
#include "config/legacy_config.h"

#include <gtest/gtest.h>

#include "support/fake_host.h"

namespace ovrex::config {
namespace {

class LegacyConfigFile : public ::testing::Test {
 protected:
  test::FakeHost fake = [] {
    test::FakeHost f;
    f.env["HOSTNAME"] = "legacy-host";
    return f;
  }();
  // fake is declared first, so it exists before seams is built from fake.seams().
  ScopedHostSeams seams{fake.seams()};
};

// An empty object yields the file's own defaults; the display name comes from the fake host's
// HOSTNAME.
TEST_F(LegacyConfigFile, AnEmptyObjectGivesTheFileDefaults) {
  auto c = decode_legacy_config("{}");
  ASSERT_TRUE(c) << c.error();
  EXPECT_EQ(c->layout.name(), "2x2");
  EXPECT_EQ(c->launchpad_count, 6u);
  EXPECT_EQ(c->web_api_port, 1928);
  EXPECT_TRUE(c->dark_mode);
  EXPECT_TRUE(c->show_tally_indicators);
  EXPECT_TRUE(c->show_audio_meters);
  EXPECT_TRUE(c->iso_record_audio);
  EXPECT_EQ(c->output_fps, 0u) << "not the 30 of the settings table";
  EXPECT_TRUE(c->quadrant_sources.empty());
  EXPECT_EQ(c->output_name, "Quarn | Ovrex Multiviewer");
  EXPECT_EQ(c->orbiq_display_name, "legacy-host");
  EXPECT_EQ(c->iso_output_dir, "/var/lib/ovrex/recordings");
  EXPECT_EQ(c->iso_max_file_size_gb, 4u);
  EXPECT_EQ(c->iso_min_free_space_gb, 50u);
  EXPECT_EQ(c->output_type, OutputType::ndi());
  EXPECT_TRUE(c->output_targets.ndi);
  EXPECT_FALSE(c->output_targets.decklink);
  EXPECT_FALSE(c->bandwidth_mode);
}

TEST_F(LegacyConfigFile, AcceptedDocuments) {
  struct Case {
    const char* text;
    std::function<bool(const MultiviewerConfig&)> holds;
  };
  // Older keys (page_order, pad_count, last_active_page, output_pages_enabled) fill the launchpad
  // fields. Unknown nested members are ignored. A known node given without a role gets role 2. The
  // one-element array form sets only the layout and leaves the count at 6.
  const Case cases[] = {
      {R"({"layout":{"Custom":"3x3"}})", [](auto& c) { return c.layout.name() == "3x3"; }},
      {R"({"page_order":["P","Q"]})", [](auto& c) { return c.launchpad_order == std::vector<std::string>{"P", "Q"}; }},
      {R"({"pad_count":9})", [](auto& c) { return c.launchpad_count == 9; }},
      {R"({"launchpad_count":0})", [](auto& c) { return c.launchpad_count == 0; }},
      {R"({"last_active_page":"P"})", [](auto& c) { return c.last_active_launchpad == "P"; }},
      {R"({"output_pages_enabled":true})", [](auto& c) { return c.output_launchpads_enabled; }},
      {R"({"bandwidth_mode":null})", [](auto& c) { return !c.bandwidth_mode; }},
      {R"({"bandwidth_mode":"Lowest"})", [](auto& c) { return c.bandwidth_mode == NdiBandwidth::Lowest; }},
      {R"({"foo":{"bar":[1,2,{"x":null}]}})", [](auto& c) { return c == decode_legacy_config("{}").value(); }},
      {"{\"dark_mode\":false}\n\r\t ", [](auto& c) { return !c.dark_mode; }},
      {R"([{"Custom":"1x1"}])", [](auto& c) { return c.layout.name() == "1x1" && c.launchpad_count == 6; }},
      {R"({"viewer_info_mode":{"NameOnly":null}})", [](auto& c) { return c.viewer_info_mode == ViewerInfoMode::NameOnly; }},
      {R"({"orbiq_keypair":{"public_key":"p","secret_key":"s"}})",
       [](auto& c) { return c.orbiq_keypair == OrbiqKeypairConfig{"p", "s"}; }},
      {R"({"orbiq_known_nodes":[{"node_id":"n","addr":"a","public_key":"k"}]})",
       [](auto& c) { return c.orbiq_known_nodes.size() == 1 && c.orbiq_known_nodes[0].role == 2; }},
      {R"({"custom_layouts":[{"name":"Mine","boxes":[[0,0,1,1,1]]}]})",
       [](auto& c) { return c.custom_layouts.size() == 1 && c.custom_layouts[0].name == "Mine"; }},
      {R"({"quadrant_sources":["A",null]})",
       [](auto& c) { return c.quadrant_sources == std::vector<std::optional<std::string>>{"A", std::nullopt}; }},
      {R"({"audio_output_device":null,"offline_slate_path":"/x.png"})",
       [](auto& c) { return !c.audio_output_device && c.offline_slate_path == "/x.png"; }},
  };
  for (const auto& [text, holds] : cases) {
    auto c = decode_legacy_config(text);
    ASSERT_TRUE(c) << text << ": " << c.error();
    EXPECT_TRUE(holds(*c)) << text;
  }
}

TEST_F(LegacyConfigFile, RefusedDocuments) {
  // Refusals include a layout that is not a {"Custom": ...} object, an old and a new key for the
  // same field together, a port outside 0–65535, a null where a bool is required, repeated keys,
  // trailing text, and empty input.
  for (const char* text : {
           R"({"layout":"2x2"})",
           R"({"layout":"Custom"})",
           R"({"layout":{"Other":"x"}})",
           R"({"pad_order":[],"launchpad_order":[]})",
           R"({"last_active_pad":"a","last_active_page":"b"})",
           R"({"web_api_port":70000})",
           R"({"web_api_port":-1})",
           R"({"output_targets":{"decklink":false,"decklink_device_index":0}})",
           R"({"output_type":"DeckLink"})",
           R"({"dark_mode":null})",
           R"({"foo":[1,}})",
           R"({"dark_mode":true} {})",
           R"({"dark_mode":true} stray)",
           R"({"dark_mode":true,"dark_mode":false})",
           R"("text")",
           "",
       }) {
    EXPECT_FALSE(decode_legacy_config(text)) << text;
  }
}

// The array form accepts up to 47 positional fields, the 47th being the last. A 48th element makes
// the whole document fail.
TEST_F(LegacyConfigFile, TheArrayFormHoldsAtMostTheFortySevenFields) {
  const std::string all47 =
      R"([{"Custom":"a"},[],{},[],null,[],6,"FullDetails",null,false,false,false,true,30,false,"o",false,"d",null,)"
      R"([],[],null,null,null,true,true,false,false,false,false,1928,false,false,false,false,false,"Ndi",)"
      R"({"ndi":true,"decklink":false,"decklink_device_index":0},"Overlay",false,null,false,"/r","",4,50,true)";
  auto c = decode_legacy_config(all47 + "]");
  ASSERT_TRUE(c) << c.error();
  EXPECT_EQ(c->iso_output_dir, "/r");
  EXPECT_FALSE(decode_legacy_config(all47 + ",true]"));
}

TEST_F(LegacyConfigFile, TheArrayFormTakesTheFieldsInOrder) {
  // Eighteen positions: position 7 is the count, 8 the viewer info mode, 10 fullscreen, 11 dark
  // mode, 14 fps, 16 the output name and 18 the display name.
  auto c = decode_legacy_config(
      "[" "{\"Custom\":\"a\"},[\"S\"],{},[],null,[],7,\"Off\",null,true,false,false,false,25,false,\"o\",false,\"d\"]");
  ASSERT_TRUE(c) << c.error();
  EXPECT_EQ(c->layout.name(), "a");
  EXPECT_EQ(c->launchpad_count, 7u);
  EXPECT_EQ(c->viewer_info_mode, ViewerInfoMode::Off);
  EXPECT_TRUE(c->fullscreen_on_startup);
  EXPECT_FALSE(c->dark_mode);
  EXPECT_EQ(c->output_fps, 25u);
  EXPECT_EQ(c->output_name, "o");
  EXPECT_EQ(c->orbiq_display_name, "d");
  EXPECT_EQ(c->web_api_port, 1928) << "fields after the array's end keep their defaults";
}

TEST_F(LegacyConfigFile, LayoutStorageReadsOnlyTheCustomLayoutsMember) {
  // Only custom_layouts is read, so the invalid "layout" member does not matter. Bad's box lacks
  // required fields and is dropped, while a repeated key inside a box keeps its last value.
  const char* text = R"({"layout":"not an object","custom_layouts":[
      {"name":"Good","boxes":[]},
      {"name":"Bad","boxes":[{"x":0}]},
      {"name":"Twice","boxes":[{"x":0,"x":0.5,"y":0,"width":1,"height":1,"viewer_number":1}]}]})";
  auto layouts = legacy_custom_layouts(text);
  ASSERT_EQ(layouts.size(), 2u);
  EXPECT_EQ(layouts[0].name, "Good");
  EXPECT_EQ(layouts[1].name, "Twice");
  EXPECT_FLOAT_EQ(layouts[1].boxes.at(0).x, 0.5f) << "a repeated key keeps its last value";
  // A custom_layouts value that is not an array, an array at the top level, or text that does not
  // parse each yields an empty list rather than an error.
  EXPECT_TRUE(legacy_custom_layouts(R"({"custom_layouts":{}})").empty());
  EXPECT_TRUE(legacy_custom_layouts(R"([{"custom_layouts":[]}])").empty());
  EXPECT_TRUE(legacy_custom_layouts("not json").empty());
}

}  // namespace
}  // namespace ovrex::config
