/*
 * Tests the JSON readers and writers of structured settings values. read_as picks a reader by type
 * name, decodes with json::decode and renders the value as the program would write it. One table
 * of text and expected outcome can then cover accepted forms, defaults for missing fields and
 * exact error messages with line and column. The remaining tests check the compact written forms
 * directly and that written values decode back equal.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "common/json_reader.h"
#include "common/json_writer.h"
#include "config/launchpad_audio.h"
#include "config/multiview_layout.h"
#include "config/orbiq_nodes.h"
#include "config/output_settings.h"
#include "config/viewer_settings.h"

namespace ovrex::config {
namespace {

// Writes through write_json into a fresh json::Writer; the table renders ExternalAudioSource this
// way rather than with to_json.
template <class T>
std::string written(const T& v) {
  json::Writer w;
  write_json(w, v);
  return w.take();
}

// Reads `text` as the named type and gives back the value as the program writes it (or a
// short description for types it never writes), or "error: " and the message.
std::string read_as(const std::string& type, std::string_view text) {
  using Reader = std::function<std::string(std::string_view, std::string&)>;
  // Joins a reader and a renderer into one Reader. A decode failure leaves its message in error
  // and returns an empty string, so read_as tells the two apart by whether error is empty, not by
  // the value.
  auto with = [](auto read, auto show) -> Reader {
    return [read, show](std::string_view t, std::string& error) -> std::string {
      auto r = json::decode(t, read);
      if (!r) {
        error = r.error();
        return {};
      }
      return show(r.value());
    };
  };
  // Built once on the first call and shared by later ones; the names are table keys only, with ?
  // marking readers that also accept null.
  static const std::map<std::string, Reader> readers = {
      {"VideoLevels", with(read_video_levels, [](VideoLevels v) { return std::string(variant_name(v)); })},
      {"SdiLinkConfig", with(read_sdi_link_config, [](SdiLinkConfig v) { return std::string(variant_name(v)); })},
      {"ViewerInfoMode", with(read_viewer_info_mode, [](ViewerInfoMode v) { return std::string(variant_name(v)); })},
      {"ViewerDisplayMode", with(read_viewer_display_mode, [](ViewerDisplayMode v) { return to_json(v); })},
      {"NdiBandwidth?", with(read_optional_ndi_bandwidth, [](const std::optional<NdiBandwidth>& v) { return to_json(v); })},
      {"OutputType", with(read_output_type, [](const OutputType& v) { return to_json(v); })},
      {"OutputTargets", with(read_output_targets, [](const OutputTargets& v) { return to_json(v); })},
      {"ExternalAudioSource", with(read_external_audio_source, [](const ExternalAudioSource& v) { return written(v); })},
      {"LaunchpadAudioSource", with(read_launchpad_audio_source, [](const LaunchpadAudioSource& v) { return to_json(v); })},
      {"OrbiqKeypairConfig?", with(read_optional_orbiq_keypair_config,
                                   [](const std::optional<OrbiqKeypairConfig>& v) {
                                     // none marks an absent keypair so it cannot be mistaken for a
                                     // keypair's JSON.
                                     return v ? to_json(*v) : std::string("none");
                                   })},
      {"OrbiqTrustedNode", with(read_orbiq_trusted_node, [](const OrbiqTrustedNode& v) {
         return v.node_id + "|" + v.public_key + "|" + v.label.value_or("<none>");
       })},
      {"OrbiqKnownNode", with(read_orbiq_known_node, [](const OrbiqKnownNode& v) {
         // role is printed as a number so the table shows the default taken when it is missing, 2,
         // and the i32 range check.
         return v.node_id + "|" + v.addr + "|" + v.public_key + "|" + v.label.value_or("<none>") + "|" +
                std::to_string(v.role);
       })},
      {"MultiviewLayout", with(read_multiview_layout, [](const MultiviewLayout& v) { return v.name(); })},
  };
  std::string error;
  // at throws std::out_of_range for a name missing from the map, so a misspelled Case type ends
  // the test with an exception rather than a mismatch.
  const std::string value = readers.at(type)(text, error);
  return error.empty() ? value : "error: " + error;
}

// One table row: the reader's type name, the JSON text, and the expected rendering or "error: "
// line.
struct Case {
  const char* type;
  const char* text;
  const char* outcome;
};

TEST(StructuredSettingsValues, ReadEveryAcceptedFormAndRefuseTheRest) {
  // The rows set the reader rules: enum names match exactly, also as a single-key object with
  // null. Struct types take an object or a positional array, drop unknown fields (other inside
  // DeckLink vanishes) and fill trailing optional fields, so [true,false,0] gives Full, Single and
  // 0 while two elements are too few. Duplicate fields, integers outside u32 or i32, floats for
  // integers and wrong types are errors. DeckLink needs device_index, and MultiviewLayout takes
  // only the Custom form.
  const Case cases[] = {
      // Enumerations: exact names, string or single-key object with null.
      {"VideoLevels", R"("Video")", "Video"},
      {"VideoLevels", R"({"Video":null})", "Video"},
      {"VideoLevels", R"("full")", "error: unknown variant `full`, expected one of `Full`, `Video`, `Extended` at line 1 column 1"},
      {"VideoLevels", R"(" Full")", "error: unknown variant ` Full`, expected one of `Full`, `Video`, `Extended` at line 1 column 1"},
      {"SdiLinkConfig", " \"Quad\"\n", "Quad"},
      {"ViewerInfoMode", R"("NameOnly")", "NameOnly"},
      {"ViewerDisplayMode", R"({"Overlay":null,"Framed":null})",
       "error: invalid value: map with 2 members, expected a map with a single key for enum ViewerDisplayMode at line 1 column 1"},
      {"ViewerDisplayMode", R"({"Overlay":0})", "error: invalid type: integer `0`, expected unit variant at line 1 column 12"},
      {"ViewerDisplayMode", R"({"Framed":null})", "\"Framed\""},
      // Output type: DeckLink needs its index.
      {"OutputType", R"("Ndi")", "\"Ndi\""},
      {"OutputType", R"({"Ndi":null})", "\"Ndi\""},
      {"OutputType", R"("DeckLink")",
       "error: invalid type: string \"DeckLink\", expected struct variant OutputType::DeckLink at line 1 column 1"},
      {"OutputType", R"({"DeckLink":{"device_index":3,"other":[1]}})", R"({"DeckLink":{"device_index":3}})"},
      {"OutputType", R"({"DeckLink":{}})", "error: missing field `device_index` at line 1 column 14"},
      {"OutputType", R"({"DeckLink":[2]})", R"({"DeckLink":{"device_index":2}})"},
      {"OutputType", R"({"DeckLink":[2,3]})",
       "error: invalid length 2, expected struct variant OutputType::DeckLink with 1 elements at line 1 column 17"},
      {"OutputType", R"({"DeckLink":null})",
       "error: invalid type: null, expected struct variant OutputType::DeckLink at line 1 column 13"},
      {"OutputType", R"({"DeckLink":{"device_index":1},"Ndi":null})",
       "error: invalid value: map with 2 members, expected a map with a single key for enum OutputType at line 1 column 1"},
      // Output targets.
      {"OutputTargets", R"({"decklink":true,"decklink_device_index":1,"decklink_levels":"Video","decklink_link":"Dual","decklink_mode_id":5})",
       "error: missing field `ndi` at line 1 column 113"},
      {"OutputTargets", R"({"ndi":true,"decklink":false,"decklink_device_index":0,"decklink_levels":"Video"})",
       R"({"ndi":true,"decklink":false,"decklink_device_index":0,"decklink_levels":"Video","decklink_link":"Single","decklink_mode_id":0})"},
      {"OutputTargets", R"([true,false,0])",
       R"({"ndi":true,"decklink":false,"decklink_device_index":0,"decklink_levels":"Full","decklink_link":"Single","decklink_mode_id":0})"},
      {"OutputTargets", R"([true,false])", "error: invalid length 2, expected struct OutputTargets with 6 elements at line 1 column 12"},
      {"OutputTargets", R"([true,false,0,"Full","Single",0,1])",
       "error: invalid length 7, expected struct OutputTargets with 6 elements at line 1 column 34"},
      {"OutputTargets", R"({"ndi":true,"decklink":false,"decklink_device_index":0,"decklink_mode_id":4294967296})",
       "error: invalid value: integer `4294967296`, expected u32 at line 1 column 75"},
      {"OutputTargets", R"({"ndi":true,"ndi":true,"decklink":false,"decklink_device_index":0})",
       "error: duplicate field `ndi` at line 1 column 13"},
      // External audio.
      {"ExternalAudioSource", R"({"device_name":"Mic","channel_offset":2,"channel_count":2})",
       R"({"device_name":"Mic","channel_offset":2,"channel_count":2,"delay_ms":0})"},
      {"ExternalAudioSource", R"({"device_name":"Mic","channel_offset":2,"channel_count":2,"delay_ms":-5})",
       "error: invalid value: integer `-5`, expected u32 at line 1 column 70"},
      {"ExternalAudioSource", R"({"device_name":"Mic","channel_offset":2,"channel_count":2,"delay_ms":1.5})",
       "error: invalid type: floating point `1.5`, expected u32 at line 1 column 70"},
      {"ExternalAudioSource", R"({"device_name":"","channel_offset":0,"channel_count":0})",
       R"({"device_name":"","channel_offset":0,"channel_count":0,"delay_ms":0})"},
      {"ExternalAudioSource", R"({"device_name":7,"channel_offset":0,"channel_count":0})",
       "error: invalid type: integer `7`, expected a string at line 1 column 16"},
      // Launchpad audio.
      {"LaunchpadAudioSource", R"({"embedded":false})", R"({"embedded":false,"external":null})"},
      {"LaunchpadAudioSource", R"({"external":null})", "error: missing field `embedded` at line 1 column 17"},
      {"LaunchpadAudioSource", R"([true])", "error: invalid length 1, expected struct LaunchpadAudioSource with 2 elements at line 1 column 6"},
      {"LaunchpadAudioSource", R"([true,{"device_name":"In","channel_offset":0,"channel_count":2,"delay_ms":40}])",
       R"({"embedded":true,"external":{"device_name":"In","channel_offset":0,"channel_count":2,"delay_ms":40}})"},
      {"LaunchpadAudioSource", R"({"embedded":"yes"})", "error: invalid type: string \"yes\", expected a boolean at line 1 column 13"},
      // Peer nodes.
      {"OrbiqKnownNode", R"({"node_id":"n","addr":"a","public_key":"k","role":-1})", "n|a|k|<none>|-1"},
      {"OrbiqKnownNode", R"({"node_id":"n","addr":"a","public_key":"k","label":"L"})", "n|a|k|L|2"},
      {"OrbiqKnownNode", R"({"node_id":"n","addr":"a","public_key":"k","role":3000000000})",
       "error: invalid value: integer `3000000000`, expected i32 at line 1 column 51"},
      {"OrbiqKnownNode", R"(["n","a","k"])", "n|a|k|<none>|2"},
      {"OrbiqTrustedNode", R"({"node_id":"n","public_key":"k","label":null})", "n|k|<none>"},
      {"OrbiqTrustedNode", R"({"node_id":"n"})", "error: missing field `public_key` at line 1 column 15"},
      {"OrbiqKeypairConfig?", "null", "none"},
      {"OrbiqKeypairConfig?", R"({"secret_key":"s","public_key":"p"})", R"({"public_key":"p","secret_key":"s"})"},
      // Optional bandwidth.
      {"NdiBandwidth?", "null", "null"},
      {"NdiBandwidth?", R"("Lowest")", "\"Lowest\""},
      {"NdiBandwidth?", R"("Medium")", "error: unknown variant `Medium`, expected one of `Highest`, `Lowest` at line 1 column 1"},
      // Layout reference.
      {"MultiviewLayout", R"({"Custom":"2x2"})", "2x2"},
      {"MultiviewLayout", R"("Custom")",
       "error: invalid type: string \"Custom\", expected newtype variant MultiviewLayout::Custom at line 1 column 1"},
      {"MultiviewLayout", R"("2x2")", "error: unknown variant `2x2`, expected `Custom` at line 1 column 1"},
      {"MultiviewLayout", R"({"Builtin":"2x2"})", "error: unknown variant `Builtin`, expected `Custom` at line 1 column 2"},
      {"MultiviewLayout", R"({"Custom":3})", "error: invalid type: integer `3`, expected a string at line 1 column 11"},
  };
  // The streamed type and text name the failing row, since every row runs in this one test.
  for (const Case& c : cases) EXPECT_EQ(read_as(c.type, c.text), c.outcome) << c.type << " " << c.text;
}

TEST(StructuredSettingsValues, WriteTheirCompactForms) {
  // The unit variant Ndi is written as a bare string, the DeckLink variant as an object holding
  // device_index.
  EXPECT_EQ(to_json(OutputType::ndi()), R"("Ndi")");
  // The largest 64-bit index comes out digit for digit.
  EXPECT_EQ(to_json(OutputType::decklink(18446744073709551615ull)),
            R"({"DeckLink":{"device_index":18446744073709551615}})");
  // A default OutputTargets has ndi on, decklink off, index 0, Full levels, Single link and mode
  // 0, the same values the reader fills in for missing trailing fields.
  OutputTargets targets;
  EXPECT_EQ(to_json(targets),
            R"({"ndi":true,"decklink":false,"decklink_device_index":0,"decklink_levels":"Full","decklink_link":"Single","decklink_mode_id":0})");
  targets = OutputTargets{false, true, 3, VideoLevels::Extended, SdiLinkConfig::Quad, 1920};
  EXPECT_EQ(to_json(targets),
            R"({"ndi":false,"decklink":true,"decklink_device_index":3,"decklink_levels":"Extended","decklink_link":"Quad","decklink_mode_id":1920})");
  EXPECT_EQ(to_json(ViewerDisplayMode::Overlay), R"("Overlay")");
  EXPECT_EQ(to_json(std::optional<NdiBandwidth>()), "null");
  EXPECT_EQ(to_json(std::optional<NdiBandwidth>(NdiBandwidth::Highest)), R"("Highest")");
  // The quote and backslash in the key strings are written escaped.
  EXPECT_EQ(to_json(OrbiqKeypairConfig{"p\"k", "s\\k"}), R"({"public_key":"p\"k","secret_key":"s\\k"})");
  EXPECT_EQ(to_json(LaunchpadAudioSource{true, std::nullopt}), R"({"embedded":true,"external":null})");
  // An empty launchpad audio map is written as an empty object.
  EXPECT_EQ(to_json(LaunchpadAudioSources{}), "{}");
  EXPECT_EQ(to_json(MultiviewLayout::custom("Studio A")), R"({"Custom":"Studio A"})");
}

// A repeated launchpad name in this map is not an error: the later Pad 1 replaces the earlier,
// leaving two entries, whereas OutputTargets refuses a duplicate field.
TEST(StructuredSettingsValues, LaunchpadAudioMapKeepsTheLaterOfARepeatedName) {
  const char* text = R"({"Pad 1":{"embedded":true},"Pad 2":{"embedded":false,"external":{"device_name":"X","channel_offset":4,"channel_count":2,"delay_ms":10}},"Pad 1":{"embedded":false}})";
  auto map = json::decode(text, read_launchpad_audio_sources);
  ASSERT_TRUE(map) << map.error();
  ASSERT_EQ(map->size(), 2u);
  EXPECT_FALSE(map->at("Pad 1").embedded);
  ASSERT_TRUE(map->at("Pad 2").external);
  EXPECT_EQ(map->at("Pad 2").external->delay_ms, 10u);
  // What is written reads back the same.
  auto again = json::decode(to_json(map.value()), read_launchpad_audio_sources);
  ASSERT_TRUE(again);
  EXPECT_EQ(again.value(), map.value());
  // One bad entry, an empty array where a LaunchpadAudioSource belongs, fails the whole map.
  EXPECT_FALSE(json::decode(R"({"Pad":{"embedded":true},"Bad":[]})", read_launchpad_audio_sources));
}

// Each value is written with to_json, decoded back and must compare equal; the external source
// name holds quotes to test escaping both ways.
TEST(StructuredSettingsValues, WrittenValuesReadBack) {
  const OutputType types[] = {OutputType::ndi(), OutputType::decklink(7)};
  for (const auto& t : types) EXPECT_EQ(json::decode(to_json(t), read_output_type).value(), t);
  const OutputTargets targets{false, true, 9, VideoLevels::Video, SdiLinkConfig::Dual, 77};
  EXPECT_EQ(json::decode(to_json(targets), read_output_targets).value(), targets);
  const LaunchpadAudioSource source{false, ExternalAudioSource{"Dante \"A\"", 2, 8, 120}};
  EXPECT_EQ(json::decode(to_json(source), read_launchpad_audio_source).value(), source);
  const OrbiqKeypairConfig keys{"pub", "sec"};
  EXPECT_EQ(json::decode(to_json(keys), read_orbiq_keypair_config).value(), keys);
  EXPECT_EQ(json::decode(to_json(MultiviewLayout::custom("x")), read_multiview_layout).value(),
            MultiviewLayout::custom("x"));
}

}  // namespace
}  // namespace ovrex::config
