// The launchpad commands over HTTP: the stored switches after each command, and renames.

#include <gmock/gmock.h>

#include "config/multiviewer_config.h"
#include "web_engine_fixture.h"

namespace ovrex::web::test {
namespace {

using ::testing::HasSubstr;

// Every accepted command in these tests answers with exactly this body; comparing the whole body
// means any extra field or error text fails the check.
constexpr const char* kOk = R"({"ok":true})";

// Builds the body of the switch routes, e.g. ("Launchpad 2", true) gives {"name":"Launchpad
// 2","enabled":true}; the name is inserted as it stands.
std::string switch_body(const std::string& name, bool enabled) {
  return R"({"name":")" + name + R"(","enabled":)" + (enabled ? "true" : "false") + "}";
}

class LaunchpadCommands : public WebEngineTest {
 protected:
  // Adds a fake input device before start(), so it is in place when the engine and its web server
  // come up; the audio-source tests and the input-device listing below depend on it.
  void SetUp() override {
    WebEngineTest::SetUp();
    audio::FakeDeviceSpec desk;
    desk.name = "Desk In";
    // Eight input channels at 48000 Hz: the input-device listing later reports exactly these as
    // max_channels and default_sample_rate.
    desk.input = audio::DeviceConfig{8, 48000, audio::SampleFormat::F32};
    backend->add_device(desk);
    start();
  }
};

// A stored launchpad names the layout "3x3" and one source; activating it must switch both, and a
// name that is not stored must be answered 404.
TEST_F(LaunchpadCommands, ActivatingSwitchesLayoutAndSourcesAndUnknownNamesAreNotFound) {
  {
    // The braces end this database handle before the engine is called over HTTP.
    auto database = db();
    ASSERT_TRUE(database.save_launchpad("Launchpad 3", "3x3", {std::string("Cam")}));
  }
  EXPECT_EQ(call("POST", "/api/launchpad", R"({"name":"Launchpad 3"})").body, kOk);
  EXPECT_EQ(app->active_launchpad, "Launchpad 3");
  // A 3x3 layout gives nine viewers, so the count shows the stored layout was applied.
  EXPECT_EQ(app->viewers.size(), 9u);
  EXPECT_EQ(app->config.quadrant_sources.at(0), "Cam");
  EXPECT_THAT(call("GET", "/api/status").body, HasSubstr(R"("launchpad":"Launchpad 3")"));
  const HttpReply unknown = call("POST", "/api/launchpad", R"({"name":"Launchpad 9"})");
  EXPECT_EQ(unknown.status, 404);
  EXPECT_EQ(unknown.body, R"({"error":"Launchpad not found","ok":false})");
}

// The stored layout "Gone" does not exist, so activation falls back to 2x2; leaving the launchpad
// must not write the fallback layout, or the running sources, back over what was stored.
TEST_F(LaunchpadCommands, ALaunchpadActivatedThroughAFallbackLayoutKeepsItsStoredLayoutAndSources) {
  const std::vector<std::optional<std::string>> saved{std::string("Cam"), std::nullopt, std::string("Desk")};
  ASSERT_TRUE(db().save_launchpad("Launchpad 3", "Gone", saved));
  ASSERT_EQ(call("POST", "/api/launchpad", R"({"name":"Launchpad 3"})").body, kOk);
  EXPECT_EQ(app->config.layout.name(), "2x2");
  // Switching away is where the running state could be saved under Launchpad 3; the read after it
  // shows the stored row still has "Gone" and the sources with their empty middle slot.
  ASSERT_EQ(call("POST", "/api/launchpad", R"({"name":"Launchpad 1"})").body, kOk);
  const std::optional<config::MultiviewerLaunchpad> stored = db().get_launchpad("Launchpad 3");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->layout, "Gone");
  EXPECT_EQ(stored->quadrant_sources, saved);
}

// While the lock is held, reading the launchpads fails; the reply carries the store's error and
// the active launchpad stays as it was. Once the lock goes at the closing brace, the same request
// succeeds.
TEST_F(LaunchpadCommands, ActivatingWhileTheStoreCannotBeReadAnswers500AndChangesNothing) {
  {
    core::test::ExclusiveLock lock(*app);
    const HttpReply reply = call("POST", "/api/launchpad", R"({"name":"Launchpad 2"})");
    EXPECT_EQ(reply.status, 500);
    EXPECT_THAT(reply.body, HasSubstr(R"({"error":"Failed to read launchpads: database is locked)"));
    EXPECT_EQ(app->active_launchpad, "Launchpad 1");
  }
  EXPECT_EQ(call("POST", "/api/launchpad", R"({"name":"Launchpad 2"})").body, kOk);
  EXPECT_EQ(app->active_launchpad, "Launchpad 2");
}

// The NDI switch is kept as a set: switching the same launchpad on twice stores it once. DeckLink
// holds one name: a second launchpad replaces the first, switching off one that does not hold it
// changes nothing, and switching off the holder stores an empty text.
TEST_F(LaunchpadCommands, SwitchesAreStoredAsTheirSettingsTextAfterEachCommand) {
  EXPECT_EQ(call("POST", "/api/launchpad/ndi", switch_body("Launchpad 2", true)).body, kOk);
  EXPECT_EQ(call("POST", "/api/launchpad/ndi", switch_body("Launchpad 2", true)).body, kOk);
  EXPECT_EQ(setting("ndi_output_launchpads"), R"(["Launchpad 2"])");

  EXPECT_EQ(call("POST", "/api/launchpad/decklink", switch_body("Launchpad 1", true)).body, kOk);
  EXPECT_EQ(setting("decklink_output_launchpad"), "Launchpad 1");
  EXPECT_EQ(call("POST", "/api/launchpad/decklink", switch_body("Launchpad 2", true)).body, kOk);
  EXPECT_EQ(setting("decklink_output_launchpad"), "Launchpad 2");
  EXPECT_EQ(call("POST", "/api/launchpad/decklink", switch_body("Launchpad 1", false)).body, kOk);
  EXPECT_EQ(setting("decklink_output_launchpad"), "Launchpad 2") << "A no longer holds it";
  EXPECT_EQ(call("POST", "/api/launchpad/decklink", switch_body("Launchpad 2", false)).body, kOk);
  EXPECT_EQ(setting("decklink_output_launchpad"), "");

  // The external source and the dock strip are stored under two separate keys. The stored text
  // keeps the request's field order, while the launchpad listing below gives the keys in
  // alphabetical order.
  EXPECT_EQ(call("PUT", "/api/launchpad/audio",
                 R"({"name":"Launchpad 2","embedded":false,"external":{"device_name":"Desk In",)"
                 R"("channel_offset":2,"channel_count":2,"delay_ms":40},"dock_meter_strip":true})")
                .body,
            kOk);
  EXPECT_EQ(setting("launchpad_audio_sources"),
            R"({"Launchpad 2":{"embedded":false,"external":{"device_name":"Desk In","channel_offset":2,)"
            R"("channel_count":2,"delay_ms":40}}})");
  EXPECT_EQ(setting("launchpad_dock_meter_strip"), R"(["Launchpad 2"])");
  EXPECT_THAT(call("GET", "/api/launchpads").body,
              HasSubstr(R"({"active":false,"audio_source":{"embedded":false,"external":{"channel_count":2,)"
                        R"("channel_offset":2,"delay_ms":40,"device_name":"Desk In"}},"disabled":false,)"
                        R"("dock_meter_strip":true,"layout":"2x2","name":"Launchpad 2",)"));
  // Back to the default: the entry goes; no dock strip, also when it was not set.
  EXPECT_EQ(call("PUT", "/api/launchpad/audio", R"({"name":"Launchpad 2","embedded":true})").body, kOk);
  EXPECT_EQ(setting("launchpad_audio_sources"), "{}");
  EXPECT_EQ(setting("launchpad_dock_meter_strip"), "[]");
  // Setting the default again, with no entry stored, still answers ok.
  EXPECT_EQ(call("PUT", "/api/launchpad/audio", R"({"name":"Launchpad 2","embedded":true})").body, kOk);

  EXPECT_EQ(call("POST", "/api/launchpad/enabled", switch_body("Launchpad 3", false)).body, kOk);
  EXPECT_EQ(setting("disabled_launchpads"), R"(["Launchpad 3"])");
  EXPECT_EQ(call("POST", "/api/launchpad/enabled", switch_body("Launchpad 3", true)).body, kOk);
  EXPECT_EQ(setting("disabled_launchpads"), "[]");

  // Each switch route answers 404 for a launchpad that is not stored.
  const HttpReply missing = call("POST", "/api/launchpad/ndi", switch_body("Nope", true));
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(call("PUT", "/api/launchpad/audio", R"({"name":"Nope","embedded":true})").status, 404);
  EXPECT_EQ(call("POST", "/api/launchpad/enabled", switch_body("Nope", true)).status, 404);
}

// The trigger lets the audio source's row through and fails only the strip's row; the refused
// write must take the audio source with it, so the listing is unchanged and no stored source names
// "Desk In".
TEST_F(LaunchpadCommands, AnAudioChoiceWhoseStripCannotBeStoredChangesNeitherChoice) {
  const std::string launchpads = call("GET", "/api/launchpads").body;
  // The strip's key refused inside the same write as the audio source.
  ASSERT_TRUE(app->database.exec(
      "CREATE TRIGGER no_strip BEFORE INSERT ON settings WHEN NEW.key = 'launchpad_dock_meter_strip' "
      "BEGIN SELECT RAISE(ABORT, 'refused by test'); END"));
  const HttpReply refused = call("PUT", "/api/launchpad/audio",
                                 R"({"name":"Launchpad 2","embedded":false,"external":{"device_name":"Desk In",)"
                                 R"("channel_offset":2,"channel_count":2,"delay_ms":40},"dock_meter_strip":true})");
  EXPECT_EQ(refused.status, 500);
  EXPECT_THAT(refused.body, HasSubstr("refused by test"));
  EXPECT_EQ(call("GET", "/api/launchpads").body, launchpads);
  const std::optional<std::string> stored = setting("launchpad_audio_sources");
  // The key may be absent altogether, or present from before without the refused device.
  EXPECT_TRUE(!stored || stored->find("Desk In") == std::string::npos) << *stored;
}

// Both on and off are refused with 409 while the launchpad is disabled; the NDI key is never
// written, so the refusal comes before any store.
TEST_F(LaunchpadCommands, OutputSwitchesOfADisabledLaunchpadAreRefusedUntilItIsEnabled) {
  ASSERT_EQ(call("POST", "/api/launchpad/enabled", switch_body("Launchpad 2", false)).body, kOk);
  for (const char* route : {"/api/launchpad/ndi", "/api/launchpad/decklink"}) {
    for (bool enabled : {true, false}) {
      const HttpReply reply = call("POST", route, switch_body("Launchpad 2", enabled));
      EXPECT_EQ(reply.status, 409) << route;
      EXPECT_EQ(reply.body, R"({"error":"Launchpad is disabled","ok":false})");
    }
  }
  EXPECT_EQ(setting("ndi_output_launchpads"), std::nullopt);
  ASSERT_EQ(call("POST", "/api/launchpad/enabled", switch_body("Launchpad 2", true)).body, kOk);
  EXPECT_EQ(call("POST", "/api/launchpad/ndi", switch_body("Launchpad 2", true)).body, kOk);
}

// Disabling the active launchpad clears the active name, its DeckLink output in memory and in the
// store, and any output bridge under its name; status then reports an empty launchpad.
TEST_F(LaunchpadCommands, DisablingTheActiveLaunchpadLeavesNoneActiveAndDropsItsOutputEntry) {
  ASSERT_EQ(app->active_launchpad, "Launchpad 1");
  ASSERT_EQ(call("POST", "/api/launchpad/decklink", switch_body("Launchpad 1", true)).body, kOk);
  EXPECT_EQ(call("POST", "/api/launchpad/enabled", switch_body("Launchpad 1", false)).body, kOk);
  EXPECT_EQ(app->active_launchpad, std::nullopt);
  EXPECT_EQ(app->decklink_output_launchpad, std::nullopt);
  EXPECT_EQ(setting("decklink_output_launchpad"), "");
  for (const auto& entry : app->output_bridges) EXPECT_NE(entry.launchpad_name, "Launchpad 1");
  EXPECT_THAT(call("GET", "/api/status").body, HasSubstr(R"("launchpad":"")"));
}

// Before the rename, the launchpad is active, the last active one in the record, sending on NDI
// and DeckLink, and has an audio choice and a dock strip; each must follow the new name.
TEST_F(LaunchpadCommands, RenamingTheActiveSendingLaunchpadCarriesEverythingToTheNewName) {
  ASSERT_EQ(call("POST", "/api/launchpad", R"({"name":"Launchpad 1"})").body, kOk);
  ASSERT_EQ(app->config.last_active_launchpad, "Launchpad 1");
  ASSERT_EQ(call("POST", "/api/launchpad/ndi", switch_body("Launchpad 1", true)).body, kOk);
  ASSERT_EQ(call("POST", "/api/launchpad/decklink", switch_body("Launchpad 1", true)).body, kOk);
  ASSERT_EQ(call("PUT", "/api/launchpad/audio",
                 R"({"name":"Launchpad 1","embedded":false,"external":null,"dock_meter_strip":true})")
                .body,
            kOk);

  // The old name is padded with spaces and still matches "Launchpad 1", so names are trimmed
  // before lookup.
  EXPECT_EQ(call("PATCH", "/api/launchpad", R"({"old_name":" Launchpad 1 ","new_name":"Studio"})").body, kOk);
  EXPECT_EQ(app->active_launchpad, "Studio");
  EXPECT_EQ(app->config.last_active_launchpad, "Studio");
  EXPECT_EQ(setting("ndi_output_launchpads"), R"(["Studio"])");
  EXPECT_EQ(setting("decklink_output_launchpad"), "Studio");
  EXPECT_EQ(setting("launchpad_audio_sources"), R"({"Studio":{"embedded":false,"external":null}})");
  EXPECT_EQ(setting("launchpad_dock_meter_strip"), R"(["Studio"])");
  ASSERT_FALSE(app->output_bridges.empty());
  EXPECT_EQ(app->output_bridges.front().launchpad_name, "Studio");
  EXPECT_TRUE(db().get_launchpad("Studio").has_value());
  EXPECT_FALSE(db().get_launchpad("Launchpad 1").has_value());
  EXPECT_EQ(db().load_config().value().last_active_launchpad, "Studio");
  EXPECT_THAT(call("GET", "/api/launchpads").body,
              HasSubstr(R"({"active":true,"audio_source":{"embedded":false,"external":null},"disabled":false,)"
                        R"("dock_meter_strip":true,"layout":"2x2","name":"Studio","output_decklink":true,)"
                        R"("output_ndi":true})"));
}

// Refusals are checked in order: a name that is blank after trimming gets 400, equal names after
// trimming get ok, a taken new name gets 400, and an unknown old name gets 404.
TEST_F(LaunchpadCommands, RenameRefusalsChangeNothing) {
  const HttpReply blank = call("PATCH", "/api/launchpad", R"({"old_name":"  ","new_name":"X"})");
  EXPECT_EQ(blank.status, 400);
  EXPECT_EQ(blank.body, R"({"error":"Launchpad names cannot be empty","ok":false})");
  // Equal after trimming: answered without looking, even for a launchpad nobody has.
  EXPECT_EQ(call("PATCH", "/api/launchpad", R"({"old_name":"Nope ","new_name":" Nope"})").body, kOk);
  // A taken name leaves the old row and the active launchpad untouched.
  const HttpReply taken = call("PATCH", "/api/launchpad", R"({"old_name":"Launchpad 1","new_name":"Launchpad 2"})");
  EXPECT_EQ(taken.status, 400);
  EXPECT_EQ(taken.body, R"({"error":"A launchpad with this name already exists","ok":false})");
  EXPECT_TRUE(db().get_launchpad("Launchpad 1").has_value());
  EXPECT_EQ(app->active_launchpad, "Launchpad 1");
  const HttpReply missing = call("PATCH", "/api/launchpad", R"({"old_name":"Nope","new_name":"Other"})");
  EXPECT_EQ(missing.status, 404);
}

// The disabled list is renamed as well as the NDI list, and the padded new name " Studio " is
// stored trimmed.
TEST_F(LaunchpadCommands, RenameMovesTheOutputSwitchesWithTheName) {
  EXPECT_EQ(call("POST", "/api/launchpad/ndi", switch_body("Launchpad 2", true)).body, kOk);
  EXPECT_EQ(call("POST", "/api/launchpad/enabled", switch_body("Launchpad 3", false)).body, kOk);
  EXPECT_EQ(call("PATCH", "/api/launchpad", R"({"old_name":"Launchpad 2","new_name":" Studio "})").body, kOk);
  EXPECT_EQ(call("PATCH", "/api/launchpad", R"({"old_name":"Launchpad 3","new_name":"Spare"})").body, kOk);
  EXPECT_EQ(setting("ndi_output_launchpads"), R"(["Studio"])");
  EXPECT_EQ(setting("disabled_launchpads"), R"(["Spare"])");
  EXPECT_TRUE(db().get_launchpad("Studio").has_value());
  EXPECT_EQ(app->ndi_output_launchpads, (std::set<std::string>{"Studio"}));
}

TEST_F(LaunchpadCommands, InputDevicesListTheDevicesWithInputs) {
  EXPECT_EQ(call("GET", "/api/audio/input-devices").body,
            R"({"devices":[{"default_sample_rate":48000,"max_channels":8,"name":"Desk In"}]})");
}

// The tests here change the order of launchpads and preferences through the API, and must see both
// kept across a restart.
class LaunchpadOrderOverWeb : public WebEngineTest {
 protected:
  // The engine with its web server, the API switched on in the record at the server's port (so a
  // preference change keeps the server in place).
  void start_enabled() {
    start();
    app->config.web_api_enabled = true;
    app->config.web_api_port = port;
  }
  // Opens its own database handle and returns the launchpad names in the order the store lists
  // them.
  std::vector<std::string> listed() {
    auto database = db();
    std::vector<std::string> names;
    for (const auto& l : config::MultiviewerConfig::load_launchpads_ordered(database).value()) names.push_back(l.name);
    return names;
  }
};

// The order saved first is 1, 2, 3; a rename keeps the renamed launchpad in its place, and later
// preference saves must not overwrite an order that was saved outside the engine.
TEST_F(LaunchpadOrderOverWeb, RenamesAndOrderChangesSurvivePreferenceChangesAndARestart) {
  {
    auto database = db();
    ASSERT_TRUE(config::MultiviewerConfig::load(database));
    ASSERT_TRUE(database.save_launchpad_order({"Launchpad 1", "Launchpad 2", "Launchpad 3"}));
  }
  start_enabled();
  EXPECT_EQ(call("PATCH", "/api/launchpad", R"({"old_name":"Launchpad 2","new_name":"Studio"})").body, kOk);
  EXPECT_EQ(call("PATCH", "/api/preferences", R"({"dark_mode":false})").body, kOk);
  // After the rename and a preference save, the second place holds "Studio".
  EXPECT_EQ(db().load_launchpad_order().value(), (std::vector<std::string>{"Launchpad 1", "Studio", "Launchpad 3"}));
  // The window's "Save Order" on the same database while the engine holds its record.
  ASSERT_TRUE(db().save_launchpad_order({"Launchpad 3", "Studio", "Launchpad 1"}));
  // This preference save and the activation after it run while the engine's record still holds the
  // older order; the listing below shows neither wrote it back.
  EXPECT_EQ(call("PATCH", "/api/preferences", R"({"ptz_invert_pan":true})").body, kOk);
  EXPECT_EQ(call("POST", "/api/launchpad", R"({"name":"Launchpad 1"})").body, kOk);
  // The three saved names come first; the launchpads not named in the saved order follow, here 4,
  // 5 and 6.
  const std::vector<std::string> expected = {"Launchpad 3", "Studio",      "Launchpad 1",
                                             "Launchpad 4", "Launchpad 5", "Launchpad 6"};
  EXPECT_EQ(listed(), expected);
  EXPECT_THAT(call("GET", "/api/launchpads").body, HasSubstr(R"("name":"Launchpad 3")"));

  // Restarts the engine by hand, in this order, so that it reads the same database afresh.
  web->stop();
  web.reset();
  app.reset();
  start_enabled();
  EXPECT_EQ(listed(), expected);
  // The record's order holds only the three saved names, while the listing adds the rest; both
  // preference changes survived the restart.
  EXPECT_EQ(app->config.launchpad_order, (std::vector<std::string>{"Launchpad 3", "Studio", "Launchpad 1"}));
  EXPECT_FALSE(app->config.dark_mode);
  EXPECT_TRUE(app->config.ptz_invert_pan);
}

// No device is added here, unlike in LaunchpadCommands, so the listing is empty.
class NoInputDevices : public WebEngineTest {};

TEST_F(NoInputDevices, WithoutInputDevicesTheListIsEmpty) {
  start();
  EXPECT_EQ(call("GET", "/api/audio/input-devices").body, R"({"devices":[]})");
}

}  // namespace
}  // namespace ovrex::web::test
