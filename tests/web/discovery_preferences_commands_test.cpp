// The discovery and preferences commands over HTTP against a running engine.

#include <gmock/gmock.h>
#include <stdlib.h>

#include <nlohmann/json.hpp>

#include "ndi/finder.h"
#include "ndi/ndi_config.h"
#include "web/command_handlers.h"
#include "web_engine_fixture.h"

namespace ovrex::web::test {
namespace {

constexpr const char* kOk = R"({"ok":true})";
constexpr const char* kApplied = R"({"message":"Discovery configuration applied","ok":true})";

std::string error_body(const std::string& message) { return R"({"error":")" + message + R"(","ok":false})"; }

class DiscoveryCommands : public WebEngineTest {
 protected:
  // The NDI configuration file with both network fields, receive groups and a member of another
  // program.
  void write_ndi_config(const std::string& text) {
    const auto path = ndi::NdiConfig::config_path();
    std::filesystem::create_directories(path.parent_path());
    ovrex::test::write_text(path, text);
  }
  std::string ndi_file() { return ovrex::test::read_text(ndi::NdiConfig::config_path()); }
};

constexpr const char* kSeeded =
    R"({"ndi":{"networks":{"ips":"10.0.0.9","discovery":"old:5959"},"groups":{"recv":"studio"},"vendor":{"x":1}}})";

TEST_F(DiscoveryCommands, ServerAddressesAreNormalisedAndReplaceTheIpList) {
  start();
  write_ndi_config(kSeeded);
  const std::size_t refreshes = app->source_refresh_count;
  EXPECT_EQ(call("PATCH", "/api/discovery",
                 R"({"method":"discovery_server","discovery_servers":"  alpha.local , ,10.1.2.3:6000 "})")
                .body,
            kApplied);
  const ndi::NdiConfig saved = ndi::NdiConfig::load();
  EXPECT_EQ(saved.ndi.networks.discovery, "alpha.local:5959,10.1.2.3:6000");
  EXPECT_EQ(saved.ndi.networks.ips, std::nullopt);
  EXPECT_EQ(saved.ndi.groups.recv, "studio") << "without the member the groups stay";
  EXPECT_THAT(ndi_file(), ::testing::HasSubstr(R"("vendor")")) << "another program's member is kept";
  EXPECT_EQ(app->source_refresh_count, refreshes + 1) << "the finder is made again";

  EXPECT_EQ(call("GET", "/api/discovery").body,
            R"({"config_path":")" + ndi::NdiConfig::config_path().string() +
                R"(","discovery_servers":"alpha.local:5959,10.1.2.3:6000",)"
                R"("discovery_servers_array":["alpha.local:5959","10.1.2.3:6000"],)"
                R"("method":"discovery_server","recv_groups":"studio"})");
}

TEST_F(DiscoveryCommands, HostNamesUpToTheLengthOfADnsNameAreStoredAndLongerOnesRefused) {
  start();
  write_ndi_config(kSeeded);
  const std::string before = ndi_file();
  const std::string longest = std::string(63, 'a') + "." + std::string(63, 'b') + "." + std::string(63, 'c') + "." +
                              std::string(61, 'd');
  ASSERT_EQ(longest.size(), 253u);
  const std::string refused = error_body("Invalid discovery server address: the host name is longer than 253 characters");
  for (const std::string& servers : {"ok.local," + longest + "x", longest + "x:5959"}) {
    const HttpReply reply =
        call("PATCH", "/api/discovery", R"({"method":"discovery_server","discovery_servers":")" + servers + R"("})");
    EXPECT_EQ(reply.status, 400) << servers;
    EXPECT_EQ(reply.body, refused) << servers;
    EXPECT_EQ(ndi_file(), before) << servers;
  }
  EXPECT_EQ(call("PATCH", "/api/discovery",
                 R"({"method":"discovery_server","discovery_servers":")" + longest + "," + longest + R"(:6000"})")
                .body,
            kApplied);
  EXPECT_EQ(ndi::NdiConfig::load().ndi.networks.discovery, longest + ":5959," + longest + ":6000");
}

TEST_F(DiscoveryCommands, TheReplyIsSentBeforeTheNewFinderIsPrimed) {
  start();
  // Priming longer than the HTTP thread waits for a reply (2 s).
  ndi::ScopedFinderWaits slow{ndi::FinderWaits{2100, 0, 20, 10}, ndi::FinderWaits{2100, 0, 20, 10}};
  const std::size_t refreshes = app->source_refresh_count;
  EXPECT_EQ(call("PATCH", "/api/discovery", R"({"method":"mdns"})").body, kApplied);
  EXPECT_EQ(app->source_refresh_count, refreshes + 1) << "the finder is made again after the reply";
}

TEST_F(DiscoveryCommands, StatusRequestsAreAnsweredWhileTheNewFinderPrimes) {
  auto gate = std::make_shared<core::test::GatedFinderMaker>();
  make_finder = [gate] { return gate->make(); };
  start();
  core::test::OpenOnExit opened{*gate};
  const NDIlib_find_instance_t old = app->finder->instance();
  EXPECT_EQ(call("PATCH", "/api/discovery", R"({"method":"mdns"})").body, kApplied);
  ASSERT_TRUE(ovrex::test::eventually([&] { return gate->begun() == 1; })) << "the new finder primes";
  for (int frame = 0; frame < 5; ++frame) {
    app->auto_refresh_sources();  // the main loop's frame goes on
    EXPECT_EQ(call("GET", "/api/status").status, 200);
  }
  EXPECT_THAT(call("GET", "/api/snapshot").body, ::testing::HasSubstr(R"("finder_recreate_count":1})"));
  EXPECT_EQ(app->finder->instance(), old) << "the old finder serves until the new one is ready";

  gate->open();
  settle_finder(*app);
  ASSERT_TRUE(app->finder);
  EXPECT_NE(app->finder->instance(), old);
  EXPECT_EQ(call("GET", "/api/status").status, 200);
}

TEST_F(DiscoveryCommands, MdnsClearsTheServersAndBlankOrNullGroupsAreCleared) {
  start();
  write_ndi_config(kSeeded);
  EXPECT_EQ(call("PATCH", "/api/discovery", R"({"method":"mdns"})").body, kApplied);
  ndi::NdiConfig saved = ndi::NdiConfig::load();
  EXPECT_EQ(saved.ndi.networks.discovery, std::nullopt);
  EXPECT_EQ(saved.ndi.networks.ips, std::nullopt);
  EXPECT_EQ(saved.ndi.groups.recv, "studio");

  EXPECT_EQ(call("PATCH", "/api/discovery", R"({"method":"mdns","recv_groups":"   "})").body, kApplied);
  EXPECT_EQ(ndi::NdiConfig::load().ndi.groups.recv, std::nullopt);
  EXPECT_EQ(call("PATCH", "/api/discovery", R"({"method":"mdns","recv_groups":" a,b "})").body, kApplied);
  EXPECT_EQ(ndi::NdiConfig::load().ndi.groups.recv, "a,b");
  EXPECT_EQ(call("PATCH", "/api/discovery", R"({"method":"mdns","recv_groups":null})").body, kApplied);
  EXPECT_EQ(ndi::NdiConfig::load().ndi.groups.recv, std::nullopt);

  EXPECT_EQ(call("GET", "/api/discovery").body,
            R"({"config_path":")" + ndi::NdiConfig::config_path().string() +
                R"(","discovery_servers":"","discovery_servers_array":[],"method":"mdns","recv_groups":null})");
}

TEST_F(DiscoveryCommands, OnlyAnIpListCountsAsDiscoveryServerMode) {
  start();
  write_ndi_config(R"({"ndi":{"networks":{"ips":"10.0.0.9"}}})");
  const std::string body = call("GET", "/api/discovery").body;
  EXPECT_THAT(body, ::testing::HasSubstr(R"("discovery_servers":"","discovery_servers_array":[],)"
                                         R"("method":"discovery_server")"));
}

TEST_F(DiscoveryCommands, RefusedChangesLeaveTheFileAsItWas) {
  start();
  write_ndi_config(kSeeded);
  const std::string before = ndi_file();
  const struct {
    std::string body;
    std::string reply;
  } cases[] = {
      {"{", error_body("Invalid JSON")},
      {R"({"method":"MDNS"})", error_body("Invalid discovery method")},
      {R"({"method":7})", error_body("Invalid discovery method")},
      {R"({"method":"discovery_server"})", error_body("Discovery Server mode requires at least one server address")},
      {R"({"method":"discovery_server","discovery_servers":" , "})",
       error_body("Discovery Server mode requires at least one server address")},
      {R"({"method":"discovery_server","discovery_servers":"ok.local,bad host"})",
       error_body("Invalid discovery server address: bad host")},
      {R"({"method":"discovery_server","discovery_servers":"a.local:0"})",
       error_body("Invalid discovery server address: a.local:0")},
      {R"({"method":"discovery_server","discovery_servers":"a.local:65536"})",
       error_body("Invalid discovery server address: a.local:65536")},
      {R"({"method":"discovery_server","discovery_servers":"a.local:5959:1"})",
       error_body("Invalid discovery server address: a.local:5959:1")},
      {R"({"method":"discovery_server","discovery_servers":":5959"})",
       error_body("Invalid discovery server address: :5959")},
      {R"({"method":"discovery_server","discovery_servers":"a\"b"})",
       error_body(R"(Invalid discovery server address: a\"b)")},
  };
  for (const auto& c : cases) {
    const HttpReply reply = call("PATCH", "/api/discovery", c.body);
    EXPECT_EQ(reply.status, 400) << c.body;
    EXPECT_EQ(reply.body, c.reply) << c.body;
    EXPECT_EQ(ndi_file(), before) << c.body;
  }
}

TEST_F(DiscoveryCommands, AnUnwritableFileIsAServerError) {
  start();
  const auto path = ndi::NdiConfig::config_path();
  std::filesystem::remove_all(path);
  std::filesystem::create_directories(path / "blocker");  // a folder where the file should be
  const HttpReply reply = call("PATCH", "/api/discovery", R"({"method":"mdns"})");
  EXPECT_EQ(reply.status, 500);
  EXPECT_THAT(reply.body, ::testing::StartsWith(R"({"error":"Failed to save NDI config: )"));
}

class PreferencesCommands : public WebEngineTest {
 protected:
  void SetUp() override {
    WebEngineTest::SetUp();
    ::unsetenv("OVREX_DECKLINK_DEVICES");
  }
  void TearDown() override {
    ::unsetenv("OVREX_DECKLINK_DEVICES");
    WebEngineTest::TearDown();
  }
  // The engine with its API switched on at the port it listens on.
  void start_enabled() {
    start();
    app->config.web_api_enabled = true;
    app->config.web_api_port = port;
  }
  nlohmann::json preferences() { return nlohmann::json::parse(call("GET", "/api/preferences").body); }
};

TEST_F(PreferencesCommands, TheDocumentListsEveryPreferenceInKeyOrder) {
  start_enabled();
  const std::string body = call("GET", "/api/preferences").body;
  EXPECT_EQ(body, R"({"audio_output_device":null,"bandwidth_mode":null,"dark_mode":true,"decklink_device_index":0,)"
                  R"("decklink_devices":[],"decklink_levels":"Full","decklink_link":"Single","decklink_mode_id":0,)"
                  R"("decklink_modes":[{"label":"Auto","mode_id":0}],"decklink_modes_by_device":{},)"
                  R"("enable_16ch_audio":false,"fullscreen_on_startup":false,"ndi_output_show_audio":false,)"
                  R"("ndi_output_show_names":false,"ndi_output_show_tally":false,"open_on_last_viewer":false,)"
                  R"("output_decklink":false,"output_fps":30,"output_launchpads_enabled":false,)"
                  R"("output_name":"Quarn | Ovrex Multiviewer","output_ndi":true,"output_type":"Ndi",)"
                  R"("ptz_invert_pan":false,"ptz_invert_tilt":false,"ptz_invert_zoom":false,)"
                  R"("router_enabled":false,"router_sources_visible":false,"show_tally_indicators":true,)"
                  R"("solo_mode_on_outputs":false,"viewer_display_mode":"Overlay","viewer_info_mode":"FullDetails",)"
                  R"("web_api_enabled":true,"web_api_port":)" +
                      std::to_string(port) + "}");
}

TEST_F(PreferencesCommands, DeckLinkDevicesAndModesAreListedByDeviceNumberText) {
  std::string spec = "name=D0,modes=1080p25+1080p29.97";
  for (int i = 1; i <= 10; ++i) spec += ";name=D" + std::to_string(i) + ",modes=720p50";
  ::setenv("OVREX_DECKLINK_DEVICES", spec.c_str(), 1);
  start_enabled();
  app->config.output_targets.decklink_device_index = 0;
  const nlohmann::json doc = preferences();
  ASSERT_EQ(doc["decklink_devices"].size(), 11u);
  EXPECT_EQ(doc["decklink_devices"][10], (nlohmann::json{{"index", 10}, {"name", "D10"}}));
  const std::string text = call("GET", "/api/preferences").body;
  EXPECT_LT(text.find(R"("10":[)"), text.find(R"("2":[)")) << "device 10 is written before device 2";
  const nlohmann::json& modes = doc["decklink_modes"];
  ASSERT_EQ(modes.size(), 3u);
  EXPECT_EQ(modes[0], (nlohmann::json{{"label", "Auto"}, {"mode_id", 0}}));
  EXPECT_THAT(modes[1]["label"].get<std::string>(), ::testing::EndsWith(" (25.00 fps)"));
  EXPECT_THAT(modes[2]["label"].get<std::string>(), ::testing::EndsWith(" (29.97 fps)"));
  EXPECT_EQ(doc["decklink_modes_by_device"]["0"], modes);

  app->config.output_targets.decklink_device_index = 42;  // not present
  EXPECT_EQ(preferences()["decklink_modes"], nlohmann::json::parse(R"([{"label":"Auto","mode_id":0}])"));
}

TEST_F(PreferencesCommands, ModeLabelsCarryTheRateWithTwoDecimals) {
  using output::decklink::DecklinkOutputMode;
  EXPECT_EQ(mode_label(DecklinkOutputMode{"HD 1080p 25", 1920, 1080, 25, 0, 1}), "HD 1080p 25 (25.00 fps)");
  EXPECT_EQ(mode_label(DecklinkOutputMode{"HD 1080p 59.94", 1920, 1080, 60000, 1001, 2}),
            "HD 1080p 59.94 (59.94 fps)");
}

TEST_F(PreferencesCommands, MembersAreAppliedByTheirRulesAndSaved) {
  start_enabled();
  EXPECT_EQ(call("PATCH", "/api/preferences",
                 R"({"decklink_device_index":2,"output_type":"DeckLink","bandwidth_mode":"lowest",)"
                 R"("output_name":"","decklink_levels":"video","decklink_link":"Quad","viewer_info_mode":"NameOnly",)"
                 R"("viewer_display_mode":"Framed","audio_output_device":" Speakers ","dark_mode":"no",)"
                 R"("decklink_mode_id":"+1234","unknown":true})")
                .body,
            R"({"not_applied":["bandwidth_mode","decklink_levels","dark_mode","unknown"],"ok":true})");
  const config::MultiviewerConfig& cfg = app->config;
  EXPECT_EQ(cfg.output_type, config::OutputType::decklink(2));
  EXPECT_EQ(cfg.bandwidth_mode, std::nullopt) << "a word in other letter case is skipped, not read as Highest";
  EXPECT_EQ(cfg.output_name, "");
  EXPECT_EQ(cfg.output_targets.decklink_levels, config::VideoLevels::Full);
  EXPECT_EQ(cfg.output_targets.decklink_link, config::SdiLinkConfig::Quad);
  EXPECT_EQ(cfg.output_targets.decklink_mode_id, 1234u);
  EXPECT_EQ(cfg.viewer_info_mode, config::ViewerInfoMode::NameOnly);
  EXPECT_EQ(cfg.viewer_display_mode, config::ViewerDisplayMode::Framed);
  EXPECT_EQ(cfg.audio_output_device, " Speakers ");
  EXPECT_TRUE(cfg.dark_mode) << "a member of the wrong type is skipped";
  EXPECT_EQ(db().load_config().value().output_type, config::OutputType::decklink(2));

  EXPECT_EQ(call("PATCH", "/api/preferences", R"({"bandwidth_mode":null,"audio_output_device":"  "})").body, kOk);
  const nlohmann::json doc = preferences();
  EXPECT_TRUE(doc["bandwidth_mode"].is_null());
  EXPECT_TRUE(doc["audio_output_device"].is_null());
  EXPECT_EQ(doc["output_type"], "DeckLink");
}

TEST_F(PreferencesCommands, NumbersOutsideTheirFieldOrRangeAreSkipped) {
  start_enabled();
  const struct {
    std::string member;
    std::string value;
    std::uint64_t expected;
    bool applied;
  } cases[] = {
      {"output_fps", "60", 60, true},     {"output_fps", R"(" +25 ")", 25, true}, {"output_fps", "0", 25, false},
      {"output_fps", "61", 25, false},    {"output_fps", "100000", 25, false},    {"output_fps", "25.0", 25, false},
      {"output_fps", "-5", 25, false},    {"output_fps", R"("1e1")", 25, false},  {"output_fps", R"("-")", 25, false},
      {"decklink_device_index", "18446744073709551615", 18446744073709551615u, true},
      {"decklink_device_index", R"("18446744073709551616")", 18446744073709551615u, false},
      {"decklink_mode_id", "4294967296", 0, false},  // beyond 32 bits: skipped, not cut to its low bits
      {"decklink_mode_id", R"("++1")", 0, false},
  };
  for (const auto& c : cases) {
    const std::string reply = c.applied ? kOk : R"({"not_applied":[")" + c.member + R"("],"ok":true})";
    ASSERT_EQ(call("PATCH", "/api/preferences", "{\"" + c.member + "\":" + c.value + "}").body, reply)
        << c.member << " " << c.value;
    EXPECT_EQ(preferences()[c.member].get<std::uint64_t>(), c.expected) << c.member << " " << c.value;
  }
}

TEST_F(PreferencesCommands, ABodyThatIsNoObjectIsRefusedAndNothingIsSaved) {
  start_enabled();
  ASSERT_TRUE(db().delete_setting("dark_mode").ok());
  for (const char* body : {"[1,2]", R"("text")", "null", "5"}) {
    const HttpReply reply = call("PATCH", "/api/preferences", body);
    EXPECT_EQ(reply.status, 400) << body;
    EXPECT_EQ(reply.body, error_body("Preferences must be a JSON object")) << body;
  }
  EXPECT_EQ(db().get_setting("dark_mode"), std::nullopt) << "nothing was saved";
  EXPECT_EQ(call("PATCH", "/api/preferences", "{oops").body, error_body("Invalid JSON"));
}

TEST_F(PreferencesCommands, APortChangeIsAnsweredOnTheOldPortAndTheServerMoves) {
  start_enabled();
  const std::uint16_t old_port = port;
  for (const bool as_text : {true, false}) {
    const std::uint16_t next = free_port();
    const std::string value = as_text ? "\"" + std::to_string(next) + "\"" : std::to_string(next);
    const HttpReply reply = call("PATCH", "/api/preferences", R"({"web_api_port":)" + value + "}");
    EXPECT_EQ(reply.body, kOk) << "answered by the server on the old port";
    EXPECT_EQ(web->port, next);
    EXPECT_EQ(db().get_setting("web_api_port"), std::to_string(next));
    port = next;
    EXPECT_EQ(call("GET", "/api/output").status, 200) << "the new port serves";
  }
  EXPECT_FALSE(http(old_port, "GET", "/api/output").has_value()) << "the old listener is gone";

  for (const char* value : {R"("70000")", "70000", "-1", "0"}) {
    EXPECT_EQ(call("PATCH", "/api/preferences", std::string(R"({"web_api_port":)") + value + "}").body,
              R"({"not_applied":["web_api_port"],"ok":true})");
    EXPECT_EQ(app->config.web_api_port, port) << value;
    EXPECT_EQ(web->port, port) << value;
  }
}

TEST_F(PreferencesCommands, ATakenPortIsRefusedAndNothingIsStored) {
  start_enabled();
  ASSERT_EQ(call("PATCH", "/api/preferences", R"({"dark_mode":true})").body, kOk);
  // Another server holds the port the request asks for.
  const std::uint16_t taken = free_port();
  auto other = WebState::try_new(taken, std::make_shared<LatestJpeg>(), loopback_options());
  ASSERT_TRUE(other.ok()) << other.error();
  const HttpReply reply =
      call("PATCH", "/api/preferences", R"({"web_api_port":)" + std::to_string(taken) + R"(,"dark_mode":false})");
  EXPECT_EQ(reply.status, 400);
  EXPECT_THAT(reply.body, ::testing::StartsWith(R"({"error":"failed to bind to 127.0.0.1:)" + std::to_string(taken)));
  EXPECT_EQ(app->config.web_api_port, port);
  EXPECT_TRUE(app->config.dark_mode) << "the refused request changed nothing";
  EXPECT_EQ(db().get_setting("web_api_port"), std::to_string(port));
  EXPECT_EQ(web->port, port);
  EXPECT_EQ(call("GET", "/api/output").status, 200) << "the old listener keeps serving";
  other.value().stop();
}

TEST_F(PreferencesCommands, SwitchingTheApiOffAnswersFirstThenStopsTheServer) {
  start_enabled();
  EXPECT_EQ(call("PATCH", "/api/preferences", R"({"web_api_enabled":false})").body, kOk);
  EXPECT_FALSE(web->running());
  EXPECT_EQ(db().get_setting("web_api_enabled"), "false");
  EXPECT_FALSE(http(port, "GET", "/api/output").has_value());
}

// One pass of the headless loop's connection duties and the output driver.
void connection_pass(core::MultiviewerApp& app, const Clock& clock) {
  app.run_pending_connects();
  app.handle_outputs_dirty();
  app.update_launchpad_output_bridges(clock.now());
}

// The active launchpad shows the source too, so its program output keeps a receiver under the
// viewer's key.
TEST_F(PreferencesCommands, ABandwidthChangeMakesTheSharedReceiverAgainWithTheNewBandwidth) {
  core::test::TestSender cam("Cam");
  start_enabled();
  discover(*app);
  const auto slot = slot_of(*app, "Cam");
  ASSERT_TRUE(slot);
  EXPECT_TRUE(app->assign_viewer_source(0, *slot));
  app->update_launchpad_output_bridges(clock.now());
  ASSERT_EQ(app->output_sources.size(), 1u);
  ASSERT_EQ(app->output_sources[0].viewer.shared_source, app->viewers[0].shared_source);
  ASSERT_EQ(core::test::tc::receivers_created().back().bandwidth, NDIlib_recv_bandwidth_lowest);

  const struct {
    std::string mode;
    int bandwidth;
  } cases[] = {{"Highest", NDIlib_recv_bandwidth_highest}, {"Lowest", NDIlib_recv_bandwidth_lowest}};
  for (const auto& c : cases) {
    const std::size_t made = core::test::tc::receivers_created().size();
    ASSERT_EQ(call("PATCH", "/api/preferences", R"({"bandwidth_mode":")" + c.mode + R"("})").body, kOk);
    EXPECT_EQ(setting("bandwidth_mode"), "\"" + c.mode + "\"");
    connection_pass(*app, clock);
    connection_pass(*app, clock);
    ASSERT_EQ(core::test::tc::receivers_created().size(), made + 1) << c.mode << ": one receiver made again";
    EXPECT_EQ(core::test::tc::receivers_created().back().bandwidth, c.bandwidth) << c.mode;
    ASSERT_EQ(receivers(*app), 1u);
    EXPECT_EQ(app->media_engine.sources().lock()->begin()->second, app->viewers[0].shared_source)
        << c.mode << ": the viewer holds the new receiver";
    ASSERT_EQ(app->output_sources.size(), 1u);
    EXPECT_EQ(app->output_sources[0].viewer.shared_source, app->viewers[0].shared_source) << c.mode;
  }
}

TEST_F(PreferencesCommands, TheSixteenChannelSwitchRestartsTheMonitorWithItsPairs) {
  start_enabled();
  app->monitored_viewer = 0;
  app->start_audio_monitor(0);
  core::StereoPairMask four_pairs = core::kAllStereoPairs;
  for (std::size_t k = 4; k < 8; ++k) four_pairs[k] = false;
  ASSERT_EQ(app->monitor_pair_mask, four_pairs);

  // Restarted at once, without a frame duty (the headless loop has none for it).
  ASSERT_EQ(call("PATCH", "/api/preferences", R"({"enable_16ch_audio":true})").body, kOk);
  EXPECT_EQ(app->monitor_pair_mask, core::kAllStereoPairs) << "eight pairs";
  EXPECT_TRUE(app->audio_monitor);
  EXPECT_FALSE(app->audio_monitor_restart);

  ASSERT_EQ(call("PATCH", "/api/preferences", R"({"enable_16ch_audio":false})").body, kOk);
  EXPECT_EQ(app->monitor_pair_mask, four_pairs);

  const std::size_t stopped = app->retired_monitors.size();
  ASSERT_EQ(call("PATCH", "/api/preferences", R"({"dark_mode":false})").body, kOk);
  EXPECT_EQ(app->retired_monitors.size(), stopped) << "another change leaves the monitor running";
}

TEST_F(PreferencesCommands, TheDarkModeSettingBecomesTheWindowsTheme) {
  start_enabled();
  ASSERT_TRUE(app->dark_mode);
  ASSERT_EQ(call("PATCH", "/api/preferences", R"({"dark_mode":false})").body, kOk);
  EXPECT_FALSE(app->dark_mode);
  ASSERT_EQ(call("PATCH", "/api/preferences", R"({"dark_mode":true})").body, kOk);
  EXPECT_TRUE(app->dark_mode);
}

}  // namespace
}  // namespace ovrex::web::test
