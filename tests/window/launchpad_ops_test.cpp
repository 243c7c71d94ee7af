// The launchpad manager's submits, the clear dialog, import and export through scripted file
// dialogs, the menus' actions and the overview header buttons, on a temporary database with the
// loopback NDI runtime.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "../core/engine_fixture.h"
#include "config/launchpad_json.h"
#include "config/multiviewer_config.h"
#include "framework/dialog_window.h"
#include "support/null_gui.h"
#include "window/card_rules.h"
#include "window/launchpad_activation.h"
#include "window/launchpad_clear_dialog.h"
#include "window/launchpad_files.h"
#include "window/launchpad_manager.h"
#include "window/launchpads_menu.h"
#include "window/layout_sources_menus.h"
#include "window/menu_bar.h"
#include "window/multiviewer_window.h"
#include "window/window_menus.h"
#include "window/overview_header.h"

namespace ovrex::window {
namespace {

using config::MultiviewerConfig;
using config::MultiviewerLaunchpad;
using Sources = std::vector<std::optional<std::string>>;
using ovrex::test::eventually;
namespace tc = ndi_loopback::test;

// Tests the launchpad manager's operations against a real engine on a temporary database. Each
// test seeds the store through app_with, calls the submit, apply, clear, import, export, menu or
// header functions, either directly or through NullGui frames, and then checks both the engine's
// memory and what a fresh database handle reads back. SetUp puts a shell script at the program's
// own executable path, so designer and debug-viewer starts each leave one line of arguments in
// starts.log. ScriptedDialogs replaces the file dialogs, and pad builds a launchpad from a name, a
// layout defaulting to "2x2" and sources defaulting to none.
MultiviewerLaunchpad pad(const std::string& name, const std::string& layout = "2x2", Sources sources = {}) {
  return MultiviewerLaunchpad{name, layout, std::move(sources)};
}

// File dialogs that answer what the test set and remember what they were asked.
struct ScriptedDialogs : designer::AnsweringFileDialog {
  // An answer left unset makes choose return nullopt, which the export and import code take as a
  // cancelled dialog; the cancelled cases below rely on this.
  std::optional<std::filesystem::path> open_answer, save_answer;
  // Every request, in call order, so tests can check the save flag, filter, extensions, suggested
  // name and start folder, and how many dialogs were opened.
  std::vector<designer::FileRequest> requests;
  std::optional<std::filesystem::path> choose(const designer::FileRequest& request) override {
    // The request is recorded before answering, so a cancelled dialog still counts as one request.
    requests.push_back(request);
    return request.save ? save_answer : open_answer;
  }
};

// tmp, db(), make_app() and clock come from the engine fixture. ui is one ManageLaunchpadsUi kept
// across a test's steps, so error and selected carry over between calls unless a test resets them.
class LaunchpadOps : public core::test::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // The program's own executable: records its arguments; as the designer it stays a while.
    const auto self = tmp / "app/quarn-ovrex";
    std::filesystem::create_directories(self.parent_path());
    // Each start appends its arguments as one line to starts.log. With --designer as the first
    // argument the script execs a 30-second sleep, so that process is still running when a second
    // start is tried; any other start exits 0 at once.
    ovrex::test::write_text(self, "#!/bin/sh\necho \"$@\" >> " + (tmp / "starts.log").string() +
                                      "\n[ \"$1\" = --designer ] && exec sleep 30\nexit 0\n");
    // owner_all gives the owner read, write and execute; without execute the starts would fail and
    // starts.log would stay empty.
    std::filesystem::permissions(self, std::filesystem::perms::owner_all);
  }

  // The engine on a database holding exactly `pads`, the first one active.
  std::unique_ptr<core::MultiviewerApp> app_with(const std::vector<MultiviewerLaunchpad>& pads) {
    {
      // A handle of its own, scoped to this block, so it is dropped before make_app opens the
      // app's handle.
      auto database = db();
      MultiviewerConfig cfg = MultiviewerConfig::load(database).value();
      // Every stored launchpad is deleted first, so afterwards the store holds exactly pads.
      // EXPECT rather than ASSERT lets all failures show.
      for (const auto& p : database.load_launchpads().value()) EXPECT_TRUE(database.delete_launchpad(p.name));
      for (const auto& p : pads) EXPECT_TRUE(database.save_launchpad(p.name, p.layout, p.quadrant_sources));
      // With an empty list the loaded layout and sources are kept. Otherwise the config points at
      // the first pad, so the app starts with it active, its layout and its sources.
      if (!pads.empty()) {
        cfg.last_active_launchpad = pads.front().name;
        cfg.layout = config::MultiviewLayout::custom(pads.front().layout);
        cfg.quadrant_sources = pads.front().quadrant_sources;
      }
      // Saved before make_app, so the new app loads exactly this state.
      EXPECT_TRUE(database.save_config(cfg));
    }
    auto app = make_app();
    // Cleared before the app is returned, so frames drawn by the tests start without the overview
    // open.
    app->launchpad_overview_open = false;
    return app;
  }
  // Names in stored display order, read through a fresh handle so they show what is in the
  // database rather than the app's memory.
  std::vector<std::string> stored_names() {
    auto database = db();
    std::vector<std::string> names;
    for (const auto& p : MultiviewerConfig::load_launchpads_ordered(database).value()) names.push_back(p.name);
    return names;
  }
  std::vector<std::string> starts() {
    // No log yet means no start, so the result is an empty list rather than a read error.
    if (!std::filesystem::exists(tmp / "starts.log")) return {};
    return ovrex::test::split_lines(ovrex::test::read_text(tmp / "starts.log"));
  }
  ManageLaunchpadsUi ui;
};

// ---- New, Rename, Duplicate, Order ----

TEST_F(LaunchpadOps, ANameOfOnlySpacesIsRefusedInAllThreeWindows) {
  auto app = app_with({pad("A")});
  ui.reload(app->database);
  ui.selected = "A";
  // All three fields hold only spaces; each submit trims before its checks, so each reaches the
  // empty-name rule.
  ui.new_name = ui.rename_name = ui.duplicate_name = "   ";
  EXPECT_FALSE(submit_new_launchpad(ui, app->database));
  EXPECT_EQ(ui.error, "Name cannot be empty");
  // error is reset between submits, so each EXPECT_EQ sees only the message from its own submit.
  ui.error.reset();
  EXPECT_FALSE(submit_rename_launchpad(ui, *app));
  EXPECT_EQ(ui.error, "Name cannot be empty");
  ui.error.reset();
  EXPECT_FALSE(submit_duplicate_launchpad(ui, app->database));
  EXPECT_EQ(ui.error, "Name cannot be empty");
  // None of the three refused submits stored anything; A is still the only launchpad.
  EXPECT_EQ(stored_names(), (std::vector<std::string>{"A"}));
}

TEST_F(LaunchpadOps, NewAndDuplicateStopAtNineLaunchpads) {
  std::vector<MultiviewerLaunchpad> nine;
  // P1 through P9 fill the store to the nine launchpads the manager allows.
  for (int i = 1; i <= 9; ++i) nine.push_back(pad("P" + std::to_string(i)));
  auto app = app_with(nine);
  ui.reload(app->database);
  ui.selected = "P1";
  ui.new_name = "Ten";
  ui.duplicate_name = "P1 Copy";
  // The count rule is checked before the name: Ten is unused and P1 Copy is free, yet both submits
  // are refused.
  EXPECT_FALSE(submit_new_launchpad(ui, app->database));
  EXPECT_EQ(ui.error, "Maximum of 9 launchpads reached");
  ui.error.reset();
  EXPECT_FALSE(submit_duplicate_launchpad(ui, app->database));
  EXPECT_EQ(ui.error, "Maximum of 9 launchpads reached");
  EXPECT_EQ(stored_names().size(), 9u);
  // A refused submit queues neither a switch nor a duplicate for apply_launchpad_requests.
  EXPECT_FALSE(ui.switch_request || ui.duplicate_request);
}

TEST_F(LaunchpadOps, ANewLaunchpadBecomesActiveWithItsOwnEmptySourcesShown) {
  auto app = app_with({pad("A", "2x2", {std::string("Cam 1"), std::string("Cam 2")})});
  ui.reload(app->database);
  ui.new_name = "  Fresh ";
  // Surrounding spaces are trimmed, so "  Fresh " is stored, selected and queued as Fresh.
  ASSERT_TRUE(submit_new_launchpad(ui, app->database));
  EXPECT_EQ(ui.selected, "Fresh");
  EXPECT_EQ(ui.switch_request, "Fresh");
  EXPECT_EQ(ui.launchpads.size(), 2u);
  app->config.quadrant_sources.at(1) = std::string("Cam 3");  // shown on A, not yet saved
  // Consumes switch_request: A's shown sources are stored first, and then Fresh is loaded with its
  // own layout and sources.
  apply_launchpad_requests(ui, *app);
  EXPECT_FALSE(ui.switch_request);
  EXPECT_EQ(app->active_launchpad, "Fresh");
  EXPECT_EQ(app->config.last_active_launchpad, "Fresh");
  // A new launchpad starts on 1x1, hence one viewer and no sources.
  EXPECT_EQ(app->config.layout.name(), "1x1");
  EXPECT_EQ(app->viewers.size(), 1u);
  EXPECT_TRUE(app->config.quadrant_sources.empty());
  EXPECT_EQ(db().load_config().value().last_active_launchpad, "Fresh");
  EXPECT_EQ(db().get_launchpad("A")->quadrant_sources, (Sources{std::string("Cam 1"), std::string("Cam 3")}))
      << "A's shown sources were saved before the switch";
  bool has_entry = false;
  // Looks through every output entry for one that names Fresh with layout 1x1.
  for (const auto& e : app->output_bridges) has_entry |= e.launchpad_name == "Fresh" && e.layout == "1x1";
  EXPECT_TRUE(has_entry) << "the new launchpad's output entry is up to date";
  // The next save stores what the new launchpad holds, not what A showed.
  app->save_active_launchpad_sources();
  EXPECT_TRUE(db().get_launchpad("Fresh")->quadrant_sources.empty());
  ui.new_name = "Fresh";
  // Once Fresh exists, the same name is refused by the uniqueness rule.
  EXPECT_FALSE(submit_new_launchpad(ui, app->database));
  EXPECT_EQ(ui.error, "A launchpad with this name already exists");
}

TEST_F(LaunchpadOps, ADuplicateOfALaunchpadNotOnScreenKeepsItsSourcesAndIsShown) {
  auto app = app_with({pad("A", "2x2", {std::string("Cam 1")}), pad("B", "3x3", {std::nullopt, std::string("Cam 9")})});
  ui.reload(app->database);
  ui.selected = "B";
  // Duplicating B under A's name is refused by the name check before anything is copied.
  ui.duplicate_name = "A";
  EXPECT_FALSE(submit_duplicate_launchpad(ui, app->database));
  EXPECT_EQ(ui.error, "A launchpad with this name already exists");
  // With nothing selected there is no launchpad to copy, so the submit reports it as not found.
  ui.selected.reset();
  ui.duplicate_name = "B Copy";
  EXPECT_FALSE(submit_duplicate_launchpad(ui, app->database));
  EXPECT_EQ(ui.error, "Launchpad not found");

  // Reopens the duplicate window for B and proposes "B Copy". The count 2 is under the limit; with
  // 9, as in the overview test, the request is refused instead.
  apply_duplicate_request(ui, app->database, duplicate_request("B", 2));
  EXPECT_TRUE(ui.show_duplicate);
  EXPECT_EQ(ui.duplicate_name, "B Copy");
  // This time the submit copies B, which the request selected.
  ASSERT_TRUE(submit_duplicate_launchpad(ui, app->database));
  EXPECT_FALSE(ui.error);
  // The copy is appended after the existing order.
  EXPECT_EQ(stored_names(), (std::vector<std::string>{"A", "B", "B Copy"}));
  apply_launchpad_requests(ui, *app);
  EXPECT_EQ(app->active_launchpad, "B Copy");
  EXPECT_EQ(app->config.layout.name(), "3x3");
  // The copy carries B's 3x3 layout and its sources, including the empty first slot.
  EXPECT_EQ(app->config.quadrant_sources, (Sources{std::nullopt, std::string("Cam 9")}));
  app->save_active_launchpad_sources();
  EXPECT_EQ(db().get_launchpad("B Copy")->quadrant_sources, (Sources{std::nullopt, std::string("Cam 9")}));
  // Switching away stored A's shown sources, which still matched what A had stored.
  EXPECT_EQ(db().get_launchpad("A")->quadrant_sources, (Sources{std::string("Cam 1")})) << "A saved as shown";
}

TEST_F(LaunchpadOps, ChangesTheDatabaseRefusesAreNotMadeAndTheStatusLineSaysWhy) {
  auto app = app_with({pad("A"), pad("B")});
  // Kept so the test can show that the refused theme toggle changed neither the app nor the
  // config.
  const bool dark = app->dark_mode;
  {
    // While the lock is held every store write fails with "database is locked". Each setter
    // returns false and leaves its in-memory state as it was.
    core::test::WriteLock lock(*app);
    EXPECT_FALSE(app->toggle_launchpad_ndi_output("A"));
    EXPECT_FALSE(app->set_decklink_output_launchpad("A"));
    EXPECT_FALSE(app->toggle_launchpad_disabled("B"));
    EXPECT_FALSE(app->set_launchpad_audio_source("A", {false, std::nullopt}));
    // The true last argument also puts the launchpad on the dock meter strip, which is why the
    // strip is checked below.
    EXPECT_FALSE(app->set_launchpad_audio_source("A", {true, std::nullopt}, true));
    toggle_theme(*app);
    // Switching to B is refused too, so A stays active.
    activate_stored_launchpad(*app, "B");
  }
  EXPECT_FALSE(app->is_launchpad_ndi_enabled("A"));
  EXPECT_EQ(app->decklink_output_launchpad, std::nullopt);
  EXPECT_TRUE(app->disabled_launchpads.empty());
  EXPECT_TRUE(app->launchpad_audio_sources.empty());
  EXPECT_TRUE(app->launchpad_dock_meter_strip.empty());
  EXPECT_EQ(app->dark_mode, dark);
  EXPECT_EQ(app->config.dark_mode, dark);
  EXPECT_EQ(app->active_launchpad, "A");
  ASSERT_TRUE(app->launchpad_status);
  // The refusal's reason reaches the status line.
  EXPECT_NE(app->launchpad_status->find("database is locked"), std::string::npos) << *app->launchpad_status;
  // Stored as they run.
  app.reset();
  // A new app reads only the store, so it shows that none of the refused writes reached it.
  app = make_app();
  EXPECT_FALSE(app->is_launchpad_ndi_enabled("A"));
  EXPECT_TRUE(app->disabled_launchpads.empty());
  EXPECT_EQ(app->config.dark_mode, dark);
  EXPECT_EQ(app->config.last_active_launchpad, "A");
}

TEST_F(LaunchpadOps, RenameMovesEverySettingKeptUnderTheName) {
  auto app = app_with({pad("A"), pad("B"), pad("C")});
  // The order is stored explicitly so the test can check that Studio keeps A's first place.
  ASSERT_TRUE(app->database.save_launchpad_order({"A", "B", "C"}));
  EXPECT_TRUE(app->toggle_launchpad_ndi_output("A"));
  EXPECT_TRUE(app->set_decklink_output_launchpad("A"));
  EXPECT_TRUE(app->toggle_launchpad_disabled("B"));
  EXPECT_TRUE(app->set_launchpad_audio_source("A", {false, config::ExternalAudioSource{"Mic", 2, 2, 40}}));
  EXPECT_TRUE(app->set_launchpad_audio_source("A", {false, config::ExternalAudioSource{"Mic", 2, 2, 40}}, true));
  // Output entries for A and C, in that order, so the test can show that the rename touches only
  // A's entry.
  app->update_launchpad_output_cache("A", "2x2", {});
  app->update_launchpad_output_cache("C", "2x2", {});
  // Every stereo pair on except the first, so the moved mask differs from the default.
  core::StereoPairMask first_pair_off = core::kAllStereoPairs;
  first_pair_off[0] = false;
  app->stereo_pair_masks["A"] = {first_pair_off};
  // Opens the rename window with the field filled with the current name.
  open_rename_launchpad(ui, app->database, "A");
  EXPECT_TRUE(ui.show_rename);
  EXPECT_EQ(ui.rename_name, "A");
  // Trimmed to Studio by the submit.
  ui.rename_name = " Studio ";
  ASSERT_TRUE(submit_rename_launchpad(ui, *app));
  // The submit renames A in the store and queues the old and new names for
  // apply_launchpad_requests, which updates the running engine.
  EXPECT_EQ(ui.rename_request, std::make_pair(std::string("A"), std::string("Studio")));
  EXPECT_EQ(ui.selected, "Studio");
  apply_launchpad_requests(ui, *app);
  EXPECT_FALSE(ui.rename_request);

  EXPECT_EQ(app->active_launchpad, "Studio");
  EXPECT_EQ(app->config.last_active_launchpad, "Studio");
  // Output entries keep their positions; only the renamed one's name changes.
  EXPECT_EQ(app->output_bridges.at(0).launchpad_name, "Studio");
  EXPECT_EQ(app->output_bridges.at(1).launchpad_name, "C") << "only the renamed launchpad's entry changes";
  EXPECT_EQ(app->ndi_output_launchpads, (std::set<std::string>{"Studio"}));
  EXPECT_EQ(app->decklink_output_launchpad, "Studio");
  EXPECT_EQ(app->launchpad_dock_meter_strip, (std::set<std::string>{"Studio"}));
  EXPECT_EQ(app->stereo_pair_masks.count("A"), 0u);
  EXPECT_EQ(app->stereo_pair_masks.at("Studio"), (std::vector<core::StereoPairMask>{first_pair_off}));
  EXPECT_EQ(app->launchpad_audio_sources.count("A"), 0u);
  EXPECT_FALSE(app->launchpad_audio_source("Studio").embedded);
  EXPECT_EQ(app->launchpad_audio_source("Studio").external->device_name, "Mic");
  // The settings are checked as the raw JSON strings stored under each key.
  EXPECT_EQ(db().get_setting("ndi_output_launchpads"), R"(["Studio"])");
  EXPECT_EQ(db().get_setting("decklink_output_launchpad"), "Studio");
  EXPECT_EQ(db().get_setting("launchpad_dock_meter_strip"), R"(["Studio"])");
  // The audio source map is stored under the new name, and the old key is gone from it.
  EXPECT_NE(db().get_setting("launchpad_audio_sources")->find("\"Studio\""), std::string::npos);
  EXPECT_EQ(db().get_setting("launchpad_audio_sources")->find("\"A\""), std::string::npos);
  EXPECT_EQ(db().get_setting("disabled_launchpads"), R"(["B"])");
  EXPECT_EQ(db().load_config().value().last_active_launchpad, "Studio");
  // Studio takes A's place at the front of the stored order.
  EXPECT_EQ(stored_names(), (std::vector<std::string>{"Studio", "B", "C"}));
  app->save_active_launchpad_sources();
  EXPECT_EQ(stored_names(), (std::vector<std::string>{"Studio", "B", "C"})) << "in place, also after the next save";

  // A disabled launchpad stays disabled under its new name.
  open_rename_launchpad(ui, app->database, "B");
  ui.rename_name = "Spare";
  ASSERT_TRUE(submit_rename_launchpad(ui, *app));
  apply_launchpad_requests(ui, *app);
  EXPECT_EQ(app->disabled_launchpads, (std::set<std::string>{"Spare"}));
  EXPECT_EQ(db().get_setting("disabled_launchpads"), R"(["Spare"])");
  // Renaming a launchpad that isn't active leaves the active one as it was.
  EXPECT_EQ(app->active_launchpad, "Studio");
}

TEST_F(LaunchpadOps, ARefusedRenameChangesNothingStoredOrShown) {
  auto app = app_with({pad("A"), pad("B")});
  EXPECT_TRUE(app->toggle_launchpad_ndi_output("A"));
  ui.reload(app->database);
  ui.selected = "A";
  // B already exists, so the rename is refused.
  ui.rename_name = "B";
  EXPECT_FALSE(submit_rename_launchpad(ui, *app));
  EXPECT_EQ(ui.error, "A launchpad with this name already exists");
  ui.rename_name = "A";
  EXPECT_FALSE(submit_rename_launchpad(ui, *app)) << "its own name reaches the store's rule";
  EXPECT_EQ(ui.error, "A launchpad with this name already exists");
  // With no selection there is nothing to rename, so the submit reports not found.
  ui.selected.reset();
  ui.rename_name = "C";
  EXPECT_FALSE(submit_rename_launchpad(ui, *app));
  EXPECT_EQ(ui.error, "Launchpad not found");
  // The NDI output stays listed under A, both in memory and in the store.
  EXPECT_EQ(app->ndi_output_launchpads, (std::set<std::string>{"A"}));
  EXPECT_EQ(db().get_setting("ndi_output_launchpads"), R"(["A"])");
  EXPECT_EQ(app->active_launchpad, "A");
  EXPECT_FALSE(ui.rename_request);
}

TEST_F(LaunchpadOps, ARenameWhoseSettingsCannotBeStoredKeepsTheOldName) {
  auto app = app_with({pad("A")});
  EXPECT_TRUE(app->toggle_launchpad_ndi_output("A"));
  // A settings write that fails inside the rename's transaction.
  ASSERT_TRUE(app->database.exec(
      "CREATE TRIGGER no_ndi BEFORE INSERT ON settings WHEN NEW.key = 'ndi_output_launchpads' "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
  ui.reload(app->database);
  ui.selected = "A";
  ui.rename_name = "Studio";
  // The trigger aborts the settings write inside the rename's transaction. The whole rename is
  // undone, and the error carries the trigger's message.
  EXPECT_FALSE(submit_rename_launchpad(ui, *app));
  EXPECT_NE(ui.error->find("refused"), std::string::npos) << *ui.error;
  // The launchpad row was not renamed either, since it was part of the same transaction.
  EXPECT_EQ(stored_names(), (std::vector<std::string>{"A"}));
  EXPECT_EQ(app->active_launchpad, "A");
  EXPECT_EQ(app->ndi_output_launchpads, (std::set<std::string>{"A"}));
}

TEST_F(LaunchpadOps, OrderMovesStopAtTheEndsAndSaveOrderStoresTheList) {
  auto app = app_with({pad("A"), pad("B"), pad("C")});
  // Loads the stored order into ui.launchpads for editing.
  open_launchpad_order(ui, app->database);
  EXPECT_TRUE(ui.show_order);
  // Index 0 can't move up and the last index can't move down; both calls return false and leave
  // the list unchanged.
  EXPECT_FALSE(move_launchpad(ui, 0, true));
  EXPECT_FALSE(move_launchpad(ui, 2, false));
  // Moving index 2 up gives A,C,B, and then moving index 0 down gives C,A,B; so far only in ui.
  EXPECT_TRUE(move_launchpad(ui, 2, true));
  EXPECT_TRUE(move_launchpad(ui, 0, false));
  EXPECT_EQ(stored_names(), (std::vector<std::string>{"A", "B", "C"})) << "nothing stored before Save Order";
  // A stale error is cleared by a successful save.
  ui.error = "old";
  save_launchpad_order(ui, *app);
  EXPECT_FALSE(ui.error);
  EXPECT_EQ(stored_names(), (std::vector<std::string>{"C", "A", "B"}));
  // Saving the config afterwards does not overwrite the saved order.
  ASSERT_TRUE(app->database.save_config(app->config));
  EXPECT_EQ(stored_names(), (std::vector<std::string>{"C", "A", "B"})) << "a later save keeps the saved order";
}

TEST_F(LaunchpadOps, AnOrderTheDatabaseRefusesIsShownWithItsErrorAndTheStoredOrderComesBack) {
  auto app = app_with({pad("A"), pad("B"), pad("C")});
  open_launchpad_order(ui, app->database);
  ASSERT_TRUE(move_launchpad(ui, 2, true));
  {
    core::test::WriteLock lock(*app);
    save_launchpad_order(ui, *app);
  }
  ASSERT_TRUE(ui.error);
  EXPECT_NE(ui.error->find("database is locked"), std::string::npos) << *ui.error;
  // The store still holds the old order, and the list on screen is reloaded from it, so the move
  // is undone there too.
  EXPECT_EQ(stored_names(), (std::vector<std::string>{"A", "B", "C"}));
  std::vector<std::string> listed;
  for (const auto& launchpad : ui.launchpads) listed.push_back(launchpad.name);
  EXPECT_EQ(listed, (std::vector<std::string>{"A", "B", "C"}));
}

TEST_F(LaunchpadOps, TheOrderNoteStaysUntilTheOrderIsSavedOrMovedBack) {
  auto app = app_with({pad("A"), pad("B"), pad("C")});
  open_launchpad_order(ui, app->database);
  ovrex::test::NullGui gui;
  // The hosted windows, drawn each frame with the NullGui shell.
  const auto body = [&] { host_launchpad_windows(ui, *app, gui.shell()); };
  // The height of the window's footer (its buttons and the note): one line more while the note
  // is shown.
  const auto content_height = [&] {
    gui.frame(body);
    const auto rects = framework::last_dialog_rects("Change Launchpad Order");
    // Zero when the dialog recorded no rects or no footer; the ASSERT_GT below catches that.
    return rects && rects->has_footer ? rects->footer_max_y - rects->footer_min_y : 0.0f;
  };
  const float plain = content_height();
  ASSERT_GT(plain, 0.0f);
  EXPECT_FALSE(launchpad_order_changed(ui));

  ASSERT_TRUE(move_launchpad(ui, 2, true));
  EXPECT_TRUE(launchpad_order_changed(ui));
  // Checked over several frames, so the note must stay and not just appear on the first frame
  // after the move.
  for (int frame = 0; frame < 5; ++frame) {
    EXPECT_GT(content_height(), plain + ImGui::GetTextLineHeight() * 0.9f) << "frame " << frame << " after the move";
  }
  // Moving index 1 down turns A,C,B back into A,B,C, which matches the stored order again.
  ASSERT_TRUE(move_launchpad(ui, 1, false));
  EXPECT_FALSE(launchpad_order_changed(ui)) << "moved back to the stored order";
  EXPECT_FLOAT_EQ(content_height(), plain);

  // Moving index 0 down gives B,A,C, which is then saved.
  ASSERT_TRUE(move_launchpad(ui, 0, false));
  EXPECT_TRUE(launchpad_order_changed(ui));
  save_launchpad_order(ui, *app);
  EXPECT_FALSE(launchpad_order_changed(ui)) << "saved";
  // Reopening reloads the stored order, which now matches the saved list.
  open_launchpad_order(ui, app->database);
  EXPECT_FALSE(launchpad_order_changed(ui)) << "the saved order is the stored one";
  EXPECT_EQ(stored_names(), (std::vector<std::string>{"B", "A", "C"}));
}

TEST_F(LaunchpadOps, EnterSubmitsAndEscapeClosesTheHostedWindows) {
  auto app = app_with({pad("A")});
  ovrex::test::NullGui gui;
  ui.show_new = true;
  ui.new_name = "Typed";
  // The key is queued before the frame, so the New window sees Enter while it is drawn and submits
  // Typed.
  gui.key(framework::Key::Enter);
  gui.frame([&] { host_launchpad_windows(ui, *app, gui.shell()); });
  EXPECT_FALSE(ui.show_new);
  EXPECT_EQ(ui.switch_request, "Typed");
  ui.show_rename = true;
  // Escape closes the rename window even though its field is empty.
  ui.rename_name.clear();
  gui.key(framework::Key::Escape);
  gui.frame([&] { host_launchpad_windows(ui, *app, gui.shell()); });
  EXPECT_FALSE(ui.show_rename);
  ui.show_order = true;
  // No key this frame, so the order window stays open.
  gui.frame([&] { host_launchpad_windows(ui, *app, gui.shell()); });
  EXPECT_TRUE(ui.show_order) << "stays open without a close";
}

// ---- Clear dialog ----

TEST_F(LaunchpadOps, ClearRemovesTheLaunchpadAndEveryOrderEntryOfItAndCancelChangesNothing) {
  auto app = app_with({pad("A"), pad("B")});
  // A appears twice in the stored order, so the clear must remove every entry of it.
  ASSERT_TRUE(app->database.save_launchpad_order({"A", "B", "A"}));
  ovrex::test::NullGui gui;
  // Names the launchpad awaiting confirmation; each button of the dialog resets it.
  std::optional<std::string> pending = "A";
  ImVec2 cancel_at, clear_at;
  const auto body = [&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(600, 300));
    ImGui::Begin("panel", nullptr, ImGuiWindowFlags_NoDecoration);
    clear_launchpad_dialog(pending, *app, ui);
    ImGui::End();
  };
  // Where the two buttons are: the last two items of the body.
  gui.frame([&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(600, 300));
    ImGui::Begin("panel", nullptr, ImGuiWindowFlags_NoDecoration);
    // A separate probe, so this measuring frame leaves pending untouched.
    std::optional<std::string> probe = "A";
    clear_launchpad_dialog(probe, *app, ui);
    // The last item drawn is Cancel: its centre is the cancel click point, and 20 pixels to the
    // left of its left edge, at the same height, falls on Clear, drawn just before it.
    const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    cancel_at = ImVec2((min.x + max.x) / 2, (min.y + max.y) / 2);
    clear_at = ImVec2(min.x - 20, cancel_at.y);
    ImGui::End();
  });
  // Cancel empties pending and changes nothing stored or active.
  gui.click(cancel_at.x, cancel_at.y, body);
  EXPECT_FALSE(pending);
  EXPECT_EQ(db().load_launchpad_order().value(), (std::vector<std::string>{"A", "B", "A"}));
  EXPECT_EQ(app->active_launchpad, "A");

  pending = "A";
  // Clear deletes A, drops both of its order entries and clears the active launchpad, because A
  // was active.
  gui.click(clear_at.x, clear_at.y, body);
  EXPECT_FALSE(pending);
  EXPECT_FALSE(db().get_launchpad("A"));
  EXPECT_EQ(db().load_launchpad_order().value(), (std::vector<std::string>{"B"}));
  EXPECT_FALSE(app->active_launchpad) << "the cleared launchpad was the active one";
  EXPECT_FALSE(app->config.last_active_launchpad);
  EXPECT_EQ(app->viewers.size(), 4u) << "the viewers keep what they showed";
  EXPECT_FALSE(app->launchpad_status);
}

TEST_F(LaunchpadOps, ClearingASendingLaunchpadStopsItsOutputAndReleasesBothTaps) {
  // A test sender with audio: A's source and the audio output source, so A's output gets an
  // embedded audio tap.
  core::test::TestSender alpha("Alpha", core::test::TestSender::Audio{});
  auto app = app_with({pad("A", "2x2", {alpha.full_name()}), pad("B")});
  discover(*app);
  app->config.audio_output_source = alpha.full_name();
  app->config.output_launchpads_enabled = true;
  EXPECT_TRUE(app->toggle_launchpad_ndi_output("A"));
  // Embedded audio on plus an external Mic input, so A's output entry gets both kinds of tap, as
  // the asserts below check.
  EXPECT_TRUE(app->set_launchpad_audio_source("A", {true, config::ExternalAudioSource{"Mic", 0, 2, 0}}));
  // Builds the output entries for A and B.
  app->update_launchpad_output_bridges(clock.now());
  ASSERT_EQ(app->output_bridges.size(), 2u);
  core::LaunchpadOutputBridge* entry = &app->output_bridges.front();
  ASSERT_EQ(entry->launchpad_name, "A");
  ASSERT_TRUE(entry->embedded_tap && entry->external_tap);
  // The test source and the launchpad's program output.
  ASSERT_TRUE(eventually([&] { return tc::live_instances(tc::Kind::Sender) == 2; }));
  const std::string key = entry->embedded_tap->key;
  // Counts the taps on the receiver found under the embedded tap's key; zero once that source is
  // gone.
  const auto taps_on_receiver = [&] {
    auto sources = app->media_engine.sources().lock();
    auto it = sources->find(key);
    return it == sources->end() ? std::size_t{0} : it->second->audio_router->lock()->taps.size();
  };
  const std::size_t receiver_taps = taps_on_receiver();
  ASSERT_GE(receiver_taps, 1u);
  const auto session = app->audio_input_engine->session("Mic");
  ASSERT_TRUE(session);
  ASSERT_EQ(session->lock()->router->lock()->taps.size(), 1u);
  // A copy of the shared bridge, kept past the clear so the test can watch it stop.
  output::SharedOutputBridge bridge = entry->bridge;

  // Clearing A removes its entry and releases both of its taps.
  clear_launchpad(*app, ui, "A");
  EXPECT_EQ(app->output_bridges.size(), 1u);
  EXPECT_EQ(app->output_bridges.front().launchpad_name, "B");
  EXPECT_EQ(taps_on_receiver(), receiver_taps - 1) << "the embedded tap is released";
  EXPECT_EQ(session->lock()->router->lock()->taps.size(), 0u) << "the external input tap is released too";
  // Disabled at once, or by the next pass when the compositor held the bridge just then.
  EXPECT_TRUE(eventually([&] {
    app->update_launchpad_output_bridges(clock.now());
    return !bridge->lock()->enabled;
  })) << "mixer and encoders stopped";
  // Dropping this copy lets the program output's sender go, leaving only the test source on the
  // network.
  bridge.reset();
  EXPECT_TRUE(eventually([&] { return tc::live_instances(tc::Kind::Sender) == 1; })) << "off the network";
}

TEST_F(LaunchpadOps, AFailedClearIsShownAndTheOutputEntryStillGoes) {
  auto app = app_with({pad("A"), pad("B")});
  // An output entry for B, so the test can check it is removed even though the delete fails.
  app->update_launchpad_output_cache("B", "2x2", {});
  ASSERT_TRUE(app->database.exec(
      "CREATE TRIGGER no_delete BEFORE DELETE ON launchpads BEGIN SELECT RAISE(ABORT, 'locked by test'); END"));
  // The trigger aborts the delete, so B stays stored and the failure goes to the status line.
  clear_launchpad(*app, ui, "B");
  ASSERT_TRUE(app->launchpad_status);
  EXPECT_EQ(app->launchpad_status->rfind("Failed to clear launchpad: ", 0), 0u) << *app->launchpad_status;
  EXPECT_NE(app->launchpad_status->find("locked by test"), std::string::npos);
  // The message lasts six seconds from the fixture clock's current time.
  EXPECT_EQ(app->launchpad_status_until, clock.now() + std::chrono::seconds(6));
  EXPECT_TRUE(db().get_launchpad("B"));
  EXPECT_TRUE(app->output_bridges.empty() ||
              std::none_of(app->output_bridges.begin(), app->output_bridges.end(),
                           [](const core::LaunchpadOutputBridge& e) { return e.launchpad_name == "B"; }));
}

// ---- Import and export ----

TEST_F(LaunchpadOps, ExportWritesTheStoredRecordAsPrettyJsonWithoutTrailingNewline) {
  // A slash in the name, quotes in a source and an empty slot test both the file name and the JSON
  // escaping.
  auto app = app_with({pad("Show/1", "2x2", {std::string("Cam \"A\""), std::nullopt})});
  // Differs from the stored sources, to show that export writes the stored record and not what is
  // on screen.
  app->config.quadrant_sources = {std::string("On screen only")};
  ManageLaunchpadsUi ui;
  ScriptedDialogs dialogs;
  dialogs.save_answer = tmp / "out.ovrexlaunchpad";
  // A file already at the chosen path is replaced, not appended to.
  ovrex::test::write_text(tmp / "out.ovrexlaunchpad", "older contents");
  app->launchpad_status = "old";
  export_launchpad(*app, ui, "Show/1", dialogs);
  ASSERT_EQ(dialogs.requests.size(), 1u);
  EXPECT_TRUE(dialogs.requests[0].save);
  EXPECT_EQ(dialogs.requests[0].filter_name, "Ovrex Launchpad");
  EXPECT_EQ(dialogs.requests[0].extensions, (std::vector<std::string>{"ovrexlaunchpad"}));
  // The slash in the name becomes an underscore in the suggested file name.
  EXPECT_EQ(dialogs.requests[0].suggested_name, "Show_1.ovrexlaunchpad");
  EXPECT_FALSE(dialogs.requests[0].start_dir) << "the dialog's default folder";
  // Two-space indent, escaped quotes, null for the empty slot, and no newline after the closing
  // brace.
  EXPECT_EQ(ovrex::test::read_text(tmp / "out.ovrexlaunchpad"),
            "{\n  \"name\": \"Show/1\",\n  \"layout\": \"2x2\",\n  \"quadrant_sources\": [\n    \"Cam \\\"A\\\"\",\n"
            "    null\n  ]\n}");
  EXPECT_FALSE(app->launchpad_status);

  dialogs.save_answer.reset();
  export_launchpad(*app, ui, "Show/1", dialogs);  // cancelled
  EXPECT_FALSE(app->launchpad_status);
  dialogs.save_answer = tmp / "x.ovrexlaunchpad";
  export_launchpad(*app, ui, "Gone", dialogs);
  EXPECT_EQ(app->launchpad_status, "Launchpad not found");
  // A folder at the chosen path can't be opened as a file, so the write fails with its prefixed
  // message.
  std::filesystem::create_directories(tmp / "dir.ovrexlaunchpad/inner");
  dialogs.save_answer = tmp / "dir.ovrexlaunchpad";
  export_launchpad(*app, ui, "Show/1", dialogs);
  EXPECT_EQ(app->launchpad_status->rfind("Failed to write export file: ", 0), 0u) << *app->launchpad_status;
}

TEST_F(LaunchpadOps, ImportOverTheActiveLaunchpadShowsAndKeepsTheImportedSources) {
  auto app = app_with({pad("A", "2x2", {std::string("Old")}), pad("B")});
  // The shown sources differ from the stored ones; importing over the active launchpad replaces
  // both.
  app->config.quadrant_sources = {std::string("Shown now")};
  ovrex::test::write_text(tmp / "a.ovrexpad", R"({"name":"A","layout":"3x3","quadrant_sources":["New",null]})");
  ScriptedDialogs dialogs;
  dialogs.open_answer = tmp / "a.ovrexpad";
  ASSERT_TRUE(import_launchpad(*app, ui, dialogs));
  ASSERT_EQ(dialogs.requests.size(), 1u);
  EXPECT_FALSE(dialogs.requests[0].save);
  // Three extensions are accepted, and the dialog starts in the launchpads folder.
  EXPECT_EQ(dialogs.requests[0].extensions, (std::vector<std::string>{"ovrexlaunchpad", "ovrexpad", "ovrexpage"}));
  EXPECT_EQ(dialogs.requests[0].start_dir, MultiviewerConfig::launchpads_dir());
  EXPECT_EQ(ui.selected, "A");
  EXPECT_EQ(app->active_launchpad, "A");
  EXPECT_EQ(app->config.layout.name(), "3x3");
  EXPECT_EQ(app->config.quadrant_sources, (Sources{std::string("New"), std::nullopt}));
  EXPECT_EQ(db().get_launchpad("A")->quadrant_sources, (Sources{std::string("New"), std::nullopt}));
  EXPECT_EQ(db().get_launchpad("A")->layout, "3x3");
  // No row is added: A is overwritten in place and keeps its position.
  EXPECT_EQ(stored_names(), (std::vector<std::string>{"A", "B"}));
}

TEST_F(LaunchpadOps, ImportingAnotherLaunchpadSavesTheActiveOneFirst) {
  auto app = app_with({pad("A", "2x2", {std::string("Old")})});
  app->config.quadrant_sources = {std::string("Shown now")};
  // The name in the file has spaces around it, and the import keeps them.
  ovrex::test::write_text(tmp / "n.ovrexlaunchpad", R"({"name":" New ","layout":"1x1","quadrant_sources":[]})");
  ScriptedDialogs dialogs;
  dialogs.open_answer = tmp / "n.ovrexlaunchpad";
  ASSERT_TRUE(import_launchpad(*app, ui, dialogs));
  // A's shown sources were stored before the import switched away from it.
  EXPECT_EQ(db().get_launchpad("A")->quadrant_sources, (Sources{std::string("Shown now")}));
  EXPECT_TRUE(db().get_launchpad(" New ")) << "stored under the name as given";
  EXPECT_EQ(app->active_launchpad, " New ");
  EXPECT_FALSE(ui.selected) << "the trimmed name names no stored launchpad";
}

TEST_F(LaunchpadOps, ImportFailuresBecomeTheStatusAndStoreNothing) {
  auto app = app_with({pad("A")});
  ScriptedDialogs dialogs;
  // A cancelled dialog returns false and sets no status.
  EXPECT_FALSE(import_launchpad(*app, ui, dialogs)) << "cancelled: the menu stays open";
  EXPECT_FALSE(app->launchpad_status);

  // A folder and a missing file fail at reading, bad lacks quadrant_sources, and blank has a name
  // of whitespace only.
  std::filesystem::create_directories(tmp / "folder.ovrexlaunchpad");
  ovrex::test::write_text(tmp / "bad.ovrexlaunchpad", R"({"name":"X","layout":"2x2"})");
  ovrex::test::write_text(tmp / "blank.ovrexlaunchpad", R"({"name":" \t ","layout":"2x2","quadrant_sources":[]})");
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"folder.ovrexlaunchpad", "Failed to read file: "},
      {"missing.ovrexlaunchpad", "Failed to read file: "},
      {"bad.ovrexlaunchpad", "Invalid launchpad JSON: "},
      {"blank.ovrexlaunchpad", "Invalid launchpad JSON: empty name"},
  };
  for (const auto& [file, prefix] : cases) {
    app->launchpad_status.reset();
    dialogs.open_answer = tmp / file;
    // Once a file has been chosen, the import returns true even when it fails; the failure is
    // reported through the status.
    EXPECT_TRUE(import_launchpad(*app, ui, dialogs));
    ASSERT_TRUE(app->launchpad_status) << file;
    EXPECT_EQ(app->launchpad_status->rfind(prefix, 0), 0u) << *app->launchpad_status;
  }
  // After the loop the status holds the last case's message in full.
  EXPECT_EQ(app->launchpad_status, "Invalid launchpad JSON: empty name");
  EXPECT_EQ(stored_names(), (std::vector<std::string>{"A"}));
  EXPECT_EQ(app->active_launchpad, "A");

  ovrex::test::write_text(tmp / "ok.ovrexlaunchpad", R"({"name":"Z","layout":"2x2","quadrant_sources":[]})");
  // Every insert into launchpads now aborts, so a valid file fails at the save step.
  ASSERT_TRUE(app->database.exec(
      "CREATE TRIGGER no_insert BEFORE INSERT ON launchpads BEGIN SELECT RAISE(ABORT, 'full'); END"));
  dialogs.open_answer = tmp / "ok.ovrexlaunchpad";
  EXPECT_TRUE(import_launchpad(*app, ui, dialogs));
  EXPECT_EQ(app->launchpad_status->rfind("Failed to save launchpad: ", 0), 0u) << *app->launchpad_status;
  // The failed save left the active launchpad as it was.
  EXPECT_EQ(app->active_launchpad, "A");
}

// A launchpad name becomes its program output's NDI name: a file whose name holds a NUL or
// another control character is refused with the API rename's message, before anything is stored
// (not even the sources shown until now).
TEST_F(LaunchpadOps, ImportRefusesANameWithANulOrAnotherControlCharacterAndStoresNothing) {
  auto app = app_with({pad("A", "2x2", {std::string("Old")})});
  app->config.quadrant_sources = {std::string("Shown now")};
  ScriptedDialogs dialogs;
  // JSON escapes for NUL, BEL, newline, tab, DEL and U+0085; only NUL gets its own message.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"("Cam\u0000B")", "Launchpad name contains null byte"},
      {R"("Bell\u0007")", "Launchpad name contains a control character"},
      {R"("Two\nLines")", "Launchpad name contains a control character"},
      {R"("Tab\tName")", "Launchpad name contains a control character"},
      {R"("Del\u007f")", "Launchpad name contains a control character"},
      {R"("Next\u0085Line")", "Launchpad name contains a control character"},
  };
  // The same file is rewritten for each case; its 3x3 layout and New source would show on A if
  // anything were applied.
  for (const auto& [name, message] : cases) {
    ovrex::test::write_text(tmp / "bad.ovrexlaunchpad",
                            R"({"name":)" + name + R"(,"layout":"3x3","quadrant_sources":["New"]})");
    app->launchpad_status.reset();
    dialogs.open_answer = tmp / "bad.ovrexlaunchpad";
    EXPECT_TRUE(import_launchpad(*app, ui, dialogs)) << name;
    EXPECT_EQ(app->launchpad_status, message) << name;
  }
  // Nothing was stored, not even the sources shown before the import.
  EXPECT_EQ(stored_names(), (std::vector<std::string>{"A"}));
  EXPECT_EQ(db().get_launchpad("A")->quadrant_sources, (Sources{std::string("Old")}));
  EXPECT_EQ(app->active_launchpad, "A");
  EXPECT_EQ(app->config.layout.name(), "2x2");
}

// ---- Menu actions ----

TEST_F(LaunchpadOps, ChoosingALaunchpadSavesTheActiveOneAndAppliesTheChoice) {
  auto app = app_with({pad("A", "2x2", {std::string("Old")}), pad("B", "3x3", {std::string("Cam B")})});
  app->config.quadrant_sources = {std::string("Shown")};
  // Stores A's shown sources first, then loads B; its 3x3 layout gives nine viewers.
  activate_launchpad(*app, *db().get_launchpad("B"));
  EXPECT_EQ(db().get_launchpad("A")->quadrant_sources, (Sources{std::string("Shown")}));
  EXPECT_EQ(app->active_launchpad, "B");
  EXPECT_EQ(app->viewers.size(), 9u);
  EXPECT_EQ(db().load_config().value().last_active_launchpad, "B");
}

TEST_F(LaunchpadOps, ChoosingALayoutSavesTheSourcesAndTheCurrentOneRebuildsNothing) {
  auto app = app_with({pad("A", "2x2", {std::string("Old")})});
  app->config.quadrant_sources = {std::string("Shown")};
  // The first viewer's address, kept to show that choosing the current layout reuses the same
  // viewers.
  const auto* first_viewer = &app->viewers.front();
  // Choosing the current layout stores the shown sources without rebuilding the viewers.
  choose_layout(*app, "2x2");
  EXPECT_EQ(&app->viewers.front(), first_viewer);
  EXPECT_EQ(db().get_launchpad("A")->quadrant_sources, (Sources{std::string("Shown")}));
  // A different layout rebuilds the viewers and stores the layout both in the config and on A.
  choose_layout(*app, "3x3");
  EXPECT_EQ(app->viewers.size(), 9u);
  EXPECT_EQ(db().load_config().value().layout.name(), "3x3");
  EXPECT_EQ(db().get_launchpad("A")->layout, "3x3");
}

TEST_F(LaunchpadOps, TwoThemeChangesRestoreTheStoredTheme) {
  auto app = app_with({pad("A")});
  const bool before = app->dark_mode;
  // Each toggle flips the app's mode and stores it, so two toggles bring back the stored value.
  toggle_theme(*app);
  EXPECT_EQ(app->dark_mode, !before);
  EXPECT_EQ(db().load_config().value().dark_mode, !before);
  toggle_theme(*app);
  EXPECT_EQ(app->dark_mode, before);
  EXPECT_EQ(db().load_config().value().dark_mode, before);
}

TEST_F(LaunchpadOps, TheDesignerStartsOnceAndEachDebugViewerChoiceStartsOne) {
  auto window = MultiviewerWindow::wrap(app_with({pad("A")}));
  ovrex::test::NullGui gui;
  MenuBarContext ctx = menu_bar_context(*window, gui.shell());
  // Two designer requests start one process: the script keeps the designer running, so the second
  // request finds it still there.
  perform_file_action(ctx, kLayoutDesigner);
  perform_file_action(ctx, kLayoutDesigner);
  ASSERT_TRUE(eventually([&] { return starts().size() == 1; }));
  // Each debug-viewer request starts a process of its own.
  perform_help_action(ctx, kDebugViewer);
  perform_help_action(ctx, kDebugViewer);
  ASSERT_TRUE(eventually([&] { return starts().size() == 3; }));
  EXPECT_EQ(starts(), (std::vector<std::string>{"--designer", "--debug", "--debug"}));
  // reap is retried until pids holds no child.
  EXPECT_TRUE(eventually([&] {
    window->children.reap();
    return window->children.pids.size() == 0;
  })) << "ended viewers are reaped";
}

TEST_F(LaunchpadOps, MenuEntriesSetTheWindowsFlagsAndAskTheShell) {
  auto window = MultiviewerWindow::wrap(app_with({pad("A")}));
  ovrex::test::NullGui gui;
  MenuBarContext ctx = menu_bar_context(*window, gui.shell());
  framework::update::UpdateManager& updates = window->update_manager;
  std::vector<ChannelSender<framework::update::CheckResult>> checks;
  // Replaced so each started check leaves its sender in checks instead of running a real update
  // check.
  updates.start_check = [&](const framework::update::UpdaterConfig&) {
    auto [tx, rx] = make_channel<framework::update::CheckResult>();
    checks.push_back(std::move(tx));
    return std::move(rx);
  };
  perform_help_action(ctx, kCheckUpdates);
  // The first check is still running because its sender is held, so the second request starts
  // nothing.
  perform_help_action(ctx, kCheckUpdates);
  EXPECT_EQ(checks.size(), 1u) << "a check under way is not started again";
  EXPECT_TRUE(updates.window_open && updates.manual_check);

  perform_file_action(ctx, kPreferences);
  perform_help_action(ctx, kAbout);
  perform_view_action(ctx, kToggleRouter);
  perform_view_action(ctx, kTogglePtz);
  EXPECT_TRUE(window->preferences_open && window->about.about_open && window->router_window_open &&
              window->ptz_panel_open);
  perform_view_action(ctx, kToggleRouter);
  EXPECT_FALSE(window->router_window_open);
  // Sources actions take the engine and the discovery flag from the menu context.
  perform_sources_action(*window->engine, ctx.discovery_dialog_open, kDiscoveryConfig);
  EXPECT_TRUE(window->discovery_dialog.open);
  perform_sources_action(*window->engine, ctx.discovery_dialog_open, kRefreshSources);
  EXPECT_TRUE(window->engine->finder_work_pending()) << "the refresh waits for sources off the frame";
  // Lets the finder's pending work finish before the test goes on.
  settle_finder(*window->engine);
  perform_view_action(ctx, kFullscreen);
  EXPECT_EQ(gui.shell().take_requests().fullscreen, true) << "no fullscreen answer yet counts as windowed";
  perform_file_action(ctx, kQuit);
  // take_requests drains the shell's queued requests; Quit asks the shell to close.
  EXPECT_TRUE(gui.shell().take_requests().close);
}

TEST_F(LaunchpadOps, TheWindowFrameDrawsTheMenuBarAndShowsTheLaunchpadWindows) {
  auto window = MultiviewerWindow::wrap(app_with({pad("A")}));
  ovrex::test::NullGui gui;
  window->engine->launchpad_overview_open = false;
  window->menus.manage_launchpads.show_new = true;
  window->menus.manage_launchpads.new_name = "From frame";
  // Enter is queued before the frame, so the New window hosted by the frame submits "From frame".
  gui.key(framework::Key::Enter);
  // One full window frame draws the menus, hosts the launchpad windows and applies the queued
  // switch.
  gui.frame([&] { window->ui(gui.shell()); });
  EXPECT_FALSE(window->menus.manage_launchpads.show_new);
  EXPECT_EQ(window->engine->active_launchpad, "From frame") << "the frame applied the created launchpad";
  EXPECT_EQ(window->engine->config.layout.name(), "1x1");
}

TEST_F(LaunchpadOps, TheOverviewsCardButtonsOpenTheLaunchpadWindows) {
  auto window = MultiviewerWindow::wrap(app_with({pad("A"), pad("B")}));
  OverviewHooks& hooks = window->overview.hooks;
  // The window wraps the engine with all four overview hooks set.
  ASSERT_TRUE(hooks.header_row && hooks.clear_confirmation && hooks.rename_launchpad && hooks.duplicate_launchpad);
  ManageLaunchpadsUi& manager = window->menus.manage_launchpads;
  hooks.rename_launchpad("B");
  EXPECT_TRUE(manager.show_rename);
  EXPECT_EQ(manager.selected, "B");
  EXPECT_EQ(manager.rename_name, "B");
  // Opens the duplicate window for A with "A Copy" proposed.
  hooks.duplicate_launchpad(duplicate_request("A", 2));
  EXPECT_TRUE(manager.show_duplicate);
  EXPECT_EQ(manager.selected, "A");
  EXPECT_EQ(manager.duplicate_name, "A Copy");
  manager.show_duplicate = false;
  // A count of 9 reaches the limit: the window stays closed and the error is set.
  hooks.duplicate_launchpad(duplicate_request("A", 9));
  EXPECT_FALSE(manager.show_duplicate);
  EXPECT_EQ(manager.error, "Maximum of 9 launchpads reached");
}

// ---- Overview header ----

TEST_F(LaunchpadOps, AddLaunchpadOpensAnEmptyNewWindowBelowNineAndIsRefusedAtNine) {
  auto app = app_with({pad("A")});
  // Leftovers from an earlier use, which the click must clear.
  ui.new_name = "left over";
  ui.error = "old";
  add_launchpad_clicked(ui, app->database);
  EXPECT_TRUE(ui.show_new);
  EXPECT_EQ(ui.new_name, "");
  EXPECT_FALSE(ui.error);
  // P2 through P9 with A make nine launchpads.
  for (int i = 2; i <= 9; ++i) ASSERT_TRUE(app->database.save_launchpad("P" + std::to_string(i), "2x2", {}));
  add_launchpad_clicked(ui, app->database);
  EXPECT_FALSE(ui.show_new);
  EXPECT_EQ(ui.error, "Maximum of 9 launchpads reached");
}

TEST_F(LaunchpadOps, HeaderButtonsOpenThePageTheRouterAndTheNewWindowWhichIsDisabledAtNine) {
  auto app = app_with({pad("A")});
  const auto opener_script = tmp / "opener";
  // Appends each URL it is given to opened.log.
  ovrex::test::write_text(opener_script, "#!/bin/sh\necho \"$@\" >> " + (tmp / "opened.log").string() + "\n");
  std::filesystem::permissions(opener_script, std::filesystem::perms::owner_all);
  framework::UrlOpener opener;
  // The opener runs this script with the URL as its argument, as the log check below shows.
  opener.program = opener_script.string();
  bool show_router = false;
  bool adding_offered = true;
  ovrex::test::NullGui gui;
  ImVec2 add_min, add_max, window_max;
  const auto body = [&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(900, 80));
    ImGui::Begin("header", nullptr, ImGuiWindowFlags_NoDecoration);
    overview_header_buttons(OverviewHeaderInputs{4321, show_router, ui, app->database, adding_offered, opener});
    add_min = ImGui::GetItemRectMin();  // "+ Add Launchpad" is drawn last, leftmost
    add_max = ImGui::GetItemRectMax();
    // The right end of the content region, in screen x.
    window_max = ImVec2(ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x, 0);
    ImGui::End();
  };
  gui.frame(body);
  const float y = (add_min.y + add_max.y) / 2;
  const float spacing = ImGui::GetStyle().ItemSpacing.x;

  gui.click(window_max.x - 6, y, body);  // the web page button ends at the right edge
  // Waits until the opener's child has been reaped and the log has been written.
  ASSERT_TRUE(eventually([&] {
    opener.children.reap();
    return opener.children.pids.empty() && std::filesystem::exists(tmp / "opened.log");
  }));
  EXPECT_EQ(ovrex::test::read_text(tmp / "opened.log"), "http://localhost:4321/\n");

  gui.click(add_max.x + spacing + 6, y, body);  // the router button follows the add button
  EXPECT_TRUE(show_router);
  // The router click does not open the New window.
  EXPECT_FALSE(ui.show_new);

  adding_offered = false;
  // With adding_offered false the add button is disabled, so the click opens nothing.
  gui.click((add_min.x + add_max.x) / 2, y, body);
  EXPECT_FALSE(ui.show_new) << "disabled at nine";
  adding_offered = true;
  gui.click((add_min.x + add_max.x) / 2, y, body);
  EXPECT_TRUE(ui.show_new);
  EXPECT_EQ(ui.new_name, "");
}

}  // namespace
}  // namespace ovrex::window
