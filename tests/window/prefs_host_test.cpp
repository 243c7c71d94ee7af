// The Preferences window's host with a real engine: the reactions to the tabs' flags, the close
// actions, and the output name typed in its own buffer.

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <stdlib.h>

#include <functional>

#include "config/multiviewer_config.h"
#include "decklink_standin_control.h"
#include "designer/scripted_dialog.h"
#include "engine_fixture.h"
#include "support/null_gui.h"
#include "window/prefs_host.h"

namespace ovrex::window {
namespace {

using core::test::published_name;
using core::test::TestSender;

class PrefsHost : public core::test::EngineTest {
 protected:
  // Finds the output bridge of the launchpad with this name by a linear search. When none matches
  // it records a non-fatal failure and returns the first bridge, so the caller still gets a
  // reference and the test goes on to report further checks.
  core::LaunchpadOutputBridge& entry(core::MultiviewerApp& app, const std::string& name) {
    for (auto& e : app.output_bridges) {
      if (e.launchpad_name == name) return e;
    }
    ADD_FAILURE() << "no entry " << name;
    return app.output_bridges.front();
  }
  // Reads the flag under the bridge's lock, so the check sees the value the output side sees.
  static bool enabled(core::LaunchpadOutputBridge& e) { return e.bridge->lock()->enabled; }
  // One frame's reactions after an Output-tab change made by `edit` to the tabs' configuration.
  static void output_change(core::MultiviewerApp& app, PreferencesState& state,
                            const std::function<void(config::MultiviewerConfig&)>& edit) {
    // Flags are cleared first, so `output_settings_changed` is the only one raised. The draft is
    // re-created from the live configuration on each call, so each edit starts from what the app
    // holds now, not from an earlier draft.
    state.flags = {};
    edit(state.draft.emplace(app.config));
    state.flags.output_settings_changed = true;
    // The two booleans are passed as the window's open state before and after the frame. true,
    // true is a frame in which the window stays open.
    react_to_preferences(app, nullptr, state, true, true);
  }
  // Empty when the key was never stored, which lets tests tell "not stored" from any stored value.
  std::optional<std::string> setting(const std::string& key) { return db().get_setting(key); }
};

// A bandwidth pick only marks the viewers for reconnection. The reconnect is queued once, on the
// frame that closes the window, and later frames must not queue it again.
TEST_F(PrefsHost, ABandwidthChangeReconnectsEveryBoundViewerExactlyOnceOnClose) {
  TestSender cam("Cam");
  auto app = make_app();
  discover(*app);
  const auto slot = slot_of(*app, "Cam");
  ASSERT_TRUE(slot);
  EXPECT_TRUE(app->assign_viewer_source(0, *slot));
  ASSERT_TRUE(app->viewers[0].media_key);

  PreferencesState state;
  auto tabs = build_preference_tabs(*app, state);
  // Tab 0 is the Video tab. `pick_bandwidth` returns true only when the value differs from the
  // current one, and it raises the reconnect-on-close flag.
  ASSERT_TRUE(static_cast<prefs::VideoTab&>(*tabs[0]).pick_bandwidth(ndi::NdiBandwidth::Highest));
  react_to_preferences(*app, nullptr, state, true, true);
  EXPECT_TRUE(app->pending_connects.empty()) << "nothing happens while the window stays open";

  // Closing frame: viewer 0 is queued, its media key dropped and the flag cleared. The bandwidth
  // is stored as a JSON string, hence the quotes in the expected value.
  react_to_preferences(*app, nullptr, state, true, false);
  EXPECT_EQ(app->pending_connects, (std::vector<std::size_t>{0}));
  EXPECT_FALSE(app->viewers[0].media_key);
  EXPECT_FALSE(state.reconnect_on_close);
  EXPECT_TRUE(app->outputs_dirty);
  EXPECT_EQ(setting("bandwidth_mode"), "\"Highest\"");

  // A further closed frame leaves the queue at one entry, because the flag that asked for it was
  // cleared by the close.
  react_to_preferences(*app, nullptr, state, false, false);
  EXPECT_EQ(app->pending_connects.size(), 1u);
  app->run_pending_connects();
  EXPECT_TRUE(app->viewers[0].media_key) << "connected again with the new bandwidth";
  EXPECT_EQ(app->viewers[0].bandwidth_in_use, ndi::NdiBandwidth::Highest);

  // Opening and closing without a change reconnects nothing but still stores the bandwidth.
  react_to_preferences(*app, nullptr, state, false, true);
  // Reopening and closing with no pick raises no flag, so nothing is queued and the viewer keeps
  // its connection.
  react_to_preferences(*app, nullptr, state, true, false);
  EXPECT_TRUE(app->pending_connects.empty());
  EXPECT_TRUE(app->viewers[0].media_key);
}

TEST_F(PrefsHost, EscapeClosesTheWindowUndrawnAndRunsTheCloseActions) {
  auto app = make_app();
  test::NullGui gui;
  PreferencesState state;
  bool open = true;
  // 9 is past the last tab. The first hosted frame must bring it back into range.
  state.preferences_tab = 9;
  gui.frame([&] { host_preferences(gui.shell(), *app, nullptr, state, open); });
  EXPECT_EQ(state.preferences_tab, 0u) << "a tab index past the end shows the Video tab";
  EXPECT_TRUE(open);
  // The bandwidth is set on the app directly, not through a tab, so the stored value can only come
  // from the close actions.
  app->bandwidth = ndi::NdiBandwidth::Highest;
  gui.key(framework::Key::Escape);
  gui.frame([&] {
    host_preferences(gui.shell(), *app, nullptr, state, open);
    // Checked inside the frame in which Escape is handled: the window is not begun at all, which
    // `Active` being false shows.
    EXPECT_EQ(ImGui::FindWindowByName("Preferences")->Active, false) << "not drawn in that frame";
  });
  EXPECT_FALSE(open);
  EXPECT_EQ(setting("bandwidth_mode"), "\"Highest\"");
}

TEST_F(PrefsHost, OutputsGetTheTrimmedNameAndSwitchingOffStopsThemAtOnce) {
  auto app = make_app_with_launchpads({"Show"});
  app->config.output_launchpads_enabled = true;
  // The launchpad's NDI output is switched on and its bridge built, so the checks below start from
  // a running output.
  EXPECT_TRUE(app->toggle_launchpad_ndi_output("Show"));
  app->update_launchpad_output_bridges(clock.now());
  ASSERT_TRUE(enabled(entry(*app, "Show")));

  PreferencesState state;
  // The bridge's name is the configured name trimmed, then " - " and the launchpad name: "  Studio
  // A  " gives "Studio A - Show".
  output_change(*app, state, [](config::MultiviewerConfig& c) { c.output_name = "  Studio A  "; });
  EXPECT_EQ(entry(*app, "Show").bridge->lock()->settings->name, "Studio A - Show");
  EXPECT_EQ(db().get_setting("output_name"), "  Studio A  ") << "stored as typed";

  // Waits until the sender's encoder is really live. Without this, the count of 0 checked below
  // could pass before it had ever started.
  ASSERT_TRUE(core::test::eventually([&] { return core::test::tc::live_instances(core::test::tc::Kind::Sender) == 1; }));
  output_change(*app, state, [](config::MultiviewerConfig& c) { c.output_launchpads_enabled = false; });
  // Both checks run right after the reaction, with no engine step between: switching off must stop
  // the encoder inside `react_to_preferences`.
  EXPECT_FALSE(enabled(entry(*app, "Show"))) << "before the next engine step";
  EXPECT_EQ(core::test::tc::live_instances(core::test::tc::Kind::Sender), 0) << "its encoder stopped";
}

// An Output-tab change must not switch off a launchpad that sends only to DeckLink, nor turn on
// NDI for it.
TEST_F(PrefsHost, AnOutputChangeKeepsADeckLinkOnlyLaunchpadRunning) {
  ::setenv("OVREX_DECKLINK_DEVICES", "name=Card", 1);
  decklink_standin::test::reset();
  {
    auto app = make_app_with_launchpads({"Main", "Side"});
    app->config.output_launchpads_enabled = true;
    app->config.output_targets.decklink = true;
    EXPECT_TRUE(app->set_decklink_output_launchpad("Side"));
    app->update_launchpad_output_bridges(clock.now());
    ASSERT_TRUE(enabled(entry(*app, "Side")));
    EXPECT_FALSE(enabled(entry(*app, "Main"))) << "neither NDI nor DeckLink";

    PreferencesState state;
    // An fps change is a plain output change. Side must stay enabled with its DeckLink-only
    // targets and take the new rate.
    output_change(*app, state, [](config::MultiviewerConfig& c) { c.output_fps = 25; });
    EXPECT_TRUE(enabled(entry(*app, "Side")));
    auto bridge = entry(*app, "Side").bridge->lock();
    EXPECT_TRUE(bridge->targets.decklink);
    EXPECT_FALSE(bridge->targets.ndi);
    EXPECT_EQ(bridge->fps, 25u);
  }
  ::unsetenv("OVREX_DECKLINK_DEVICES");
  decklink_standin::test::reset();
}

TEST_F(PrefsHost, TheOutputNameIsCommittedOnEnterOrCloseNotPerKeystroke) {
  auto app = make_app_with_launchpads({"Show"});
  app->config.output_launchpads_enabled = true;
  EXPECT_TRUE(app->toggle_launchpad_ndi_output("Show"));
  app->update_launchpad_output_bridges(clock.now());
  test::NullGui gui(900, 700);
  // Maps the toolkit's Enter slot to the framework key, so the key sent by `gui.key` reaches the
  // text field.
  ImGui::GetIO().KeyMap[ImGuiKey_Enter] = static_cast<int>(framework::Key::Enter);
  PreferencesState state;
  state.preferences_tab = 1;  // Output
  // Each frame rebuilds the tabs from the state with cleared flags, draws only the Output tab in a
  // fixed undecorated window, then reacts as a frame in which the window stays open.
  auto body = [&] {
    state.flags = {};
    auto tabs = build_preference_tabs(*app, state);
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(900, 700));
    ImGui::Begin("output", nullptr, ImGuiWindowFlags_NoDecoration);
    tabs[1]->ui(gui.shell());
    ImGui::End();
    react_to_preferences(*app, nullptr, state, true, true);
  };
  // The name field lies to the right of every checkbox caption: click down that line until a
  // field takes the keyboard.
  for (float y = 10; y < 300 && !ImGui::GetIO().WantTextInput; y += 6) gui.click(300, y, body);
  ASSERT_TRUE(ImGui::GetIO().WantTextInput);
  const std::string before = app->config.output_name;
  // One character per frame, so each keystroke is reacted to on its own and could, if the name
  // were committed per keystroke, restart the outputs.
  for (char ch : std::string(" 2")) {
    ImGui::GetIO().AddInputCharacter(static_cast<unsigned>(ch));
    gui.frame(body);
  }
  EXPECT_EQ(app->config.output_name, before) << "typing does not restart the outputs";
  EXPECT_EQ(state.output_name_buffer, before + " 2");
  // Enter is followed by two frames before the name and the bridge are checked.
  gui.key(framework::Key::Enter);
  gui.frame(body);
  gui.frame(body);
  EXPECT_EQ(app->config.output_name, before + " 2");
  EXPECT_EQ(entry(*app, "Show").bridge->lock()->settings->name, before + " 2 - Show");

  // A name left pending when another tab is chosen is committed then.
  state.output_name_buffer = "Switched";
  // Sets up a pending edit by hand instead of typing it. Choosing tab 0 on the next reaction must
  // commit it.
  state.output_name_editing = true;
  state.preferences_tab = 0;
  state.flags = {};
  react_to_preferences(*app, nullptr, state, true, true);
  EXPECT_EQ(app->config.output_name, "Switched");
  // Returns to the Output tab, so the close case below starts from it.
  state.preferences_tab = 1;

  // A name still being typed when the window closes is committed then.
  state.output_name_buffer = "Late";
  state.output_name_editing = true;
  state.flags = {};
  // The closing frame commits the pending name, renames the bridge and stores it, all in the same
  // reaction.
  react_to_preferences(*app, nullptr, state, true, false);
  EXPECT_EQ(app->config.output_name, "Late");
  EXPECT_EQ(entry(*app, "Show").bridge->lock()->settings->name, "Late - Show");
  EXPECT_EQ(db().get_setting("output_name"), "Late");
}

TEST_F(PrefsHost, DeviceAndDisplayReactions) {
  // Adds a device to the test audio backend before the app is made; the refresh below must pick it
  // up.
  backend->add_device(core::test::output_device("Headset", 48000));
  auto app = make_app();
  PreferencesState state;
  state.flags.refresh_audio_devices = true;
  react_to_preferences(*app, nullptr, state, true, true);
  EXPECT_NE(std::find(app->output_device_names.begin(), app->output_device_names.end(), "Headset"),
            app->output_device_names.end());

  state.flags = {};
  // The device choice travels in the draft. The `audio_device_changed` flag makes the reaction
  // switch the audio chain and store the choice.
  state.draft.emplace(app->config).audio_output_device = "Headset";
  state.flags.audio_device_changed = true;
  react_to_preferences(*app, nullptr, state, true, true);
  EXPECT_EQ(app->audio_chain.device_name(), "Headset");
  EXPECT_EQ(setting("audio_output_device"), "Headset");

  state.flags = {};
  state.draft.emplace(app->config).enable_16ch_audio = true;
  // A monitored viewer is needed for a monitor to be restarted when the display settings change.
  app->monitored_viewer = 0;
  state.flags.display_settings_changed = true;
  react_to_preferences(*app, nullptr, state, true, true);
  EXPECT_TRUE(app->audio_monitor) << "the monitor restarted";
  EXPECT_EQ(app->monitor_pair_mask, core::kAllStereoPairs) << "with eight pairs";
  EXPECT_EQ(setting("enable_16ch_audio"), "true");
}

// The slate picture and the recordings folder chosen in a picker go to those settings, and are
// stored, whether the picker closes while its tab is shown, while another tab is, or after the
// window was closed; a slate chosen after the close reaches the program output at once.
TEST_F(PrefsHost, APickedSlateOrFolderIsStoredWhereverTheWindowIsWhenThePickerCloses) {
  auto app = make_app_with_launchpads({"Show"});
  app->config.output_launchpads_enabled = true;
  EXPECT_TRUE(app->toggle_launchpad_ndi_output("Show"));
  app->update_launchpad_output_bridges(clock.now());
  test::NullGui gui;
  PreferencesState state;
  // The held dialog keeps each request until `answer` is called. The state takes ownership, so a
  // plain reference is kept to answer through.
  auto dialogs = std::make_unique<designer::testing::HeldDialog>();
  designer::testing::HeldDialog& picker = *dialogs;
  state.dialogs = std::move(dialogs);
  bool open = true;
  const auto frame = [&] { gui.frame([&] { host_preferences(gui.shell(), *app, nullptr, state, open); }); };
  // "Choose…" of a tab, as the tab's button does it.
  const auto choose = [&](std::size_t tab) {
    auto tabs = build_preference_tabs(*app, state);
    state.draft.reset();
    if (tab == 2) return static_cast<prefs::DisplayTab&>(*tabs[tab]).choose_slate();
    return static_cast<prefs::RecordingsTab&>(*tabs[tab]).choose_folder();
  };
  const struct {
    const char* name;
    std::size_t tab;           // 2 Display (slate), 6 Recordings (folder)
    std::size_t shown;         // the tab shown when the picker closes
    bool open_when_answered;   // the window
    const char* chosen;
  } cases[] = {
      {"slate, its tab shown", 2, 2, true, "/pictures/one.png"},
      {"slate, another tab shown", 2, 0, true, "/pictures/two.png"},
      {"slate, window closed", 2, 2, false, "/pictures/three.png"},
      {"folder, its tab shown", 6, 6, true, "/recordings/one"},
      {"folder, another tab shown", 6, 2, true, "/recordings/two"},
      {"folder, window closed", 6, 6, false, "/recordings/three"},
  };
  // Each case opens the tab and starts the picker. It then moves to the shown tab, or closes with
  // Escape, answers, and runs one more frame before checking the configuration and the stored
  // setting.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    open = true;
    state.preferences_tab = c.tab;
    frame();
    EXPECT_FALSE(choose(c.tab)) << "the picker is still shown";
    state.preferences_tab = c.shown;
    if (!c.open_when_answered) gui.key(framework::Key::Escape);
    frame();
    ASSERT_EQ(open, c.open_when_answered);
    picker.answer(std::filesystem::path(c.chosen));
    frame();
    if (c.tab == 2) {
      EXPECT_EQ(app->config.offline_slate_path, c.chosen);
      EXPECT_EQ(setting("offline_slate_path"), c.chosen);
    } else {
      EXPECT_EQ(app->config.iso_output_dir, c.chosen);
      EXPECT_EQ(setting("iso_output_dir"), c.chosen);
    }
    // Only a slate answered after the close is checked on the compositor's input, under its lock.
    if (c.tab == 2 && !c.open_when_answered) {
      ASSERT_TRUE(app->compositor);
      EXPECT_EQ(app->compositor->input->lock()->offline_slate_path, c.chosen) << "the program output's slate";
    }
  }
  // A cancelled picker changes nothing.
  frame();
  EXPECT_FALSE(choose(2));
  // A cancelled answer leaves the last case's slate, "/pictures/three.png", in place.
  picker.answer(std::nullopt);
  frame();
  EXPECT_EQ(app->config.offline_slate_path, "/pictures/three.png");
}

}  // namespace
}  // namespace ovrex::window
