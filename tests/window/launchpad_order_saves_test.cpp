// Every launchpad operation of the window that changes the stored order, followed by unrelated
// saves of the configuration record: the order stays as the operation left it, also after a
// restart of the engine.
#include <gtest/gtest.h>

#include <functional>

#include "../core/engine_fixture.h"
#include "config/multiviewer_config.h"
#include "window/card_rules.h"
#include "window/launchpad_clear_dialog.h"
#include "window/launchpad_files.h"
#include "window/launchpad_manager.h"
#include "window/launchpads_menu.h"

namespace ovrex::window {
namespace {

using config::MultiviewerConfig;
using Names = std::vector<std::string>;

// Each case builds its engine on a freshly reset store, and listed() reads the order back through
// the same ordered loader the window lists launchpads with.
class LaunchpadOrderSaves : public core::test::EngineTest {
 protected:
  // The engine on launchpads A, B and C, stored in that explicit order, A active.
  std::unique_ptr<core::MultiviewerApp> fresh_app() {
    {
      // The braces end this handle's scope before make_app builds the engine, so the setup writes
      // are done by then.
      auto database = db();
      // The record is loaded before the launchpads are removed, so settings from earlier cases
      // carry over. It is saved again below with only the active launchpad and dark mode set.
      MultiviewerConfig cfg = MultiviewerConfig::load(database).value();
      // Deleting every stored launchpad and then saving an empty order clears whatever an earlier
      // case left, such as "D", "Studio" or "E".
      for (const auto& p : database.load_launchpads().value()) EXPECT_TRUE(database.delete_launchpad(p.name));
      EXPECT_TRUE(database.save_launchpad_order({}));
      for (const char* name : {"A", "B", "C"}) EXPECT_TRUE(database.save_launchpad(name, "2x2", {}));
      // The explicit order is saved only after all three launchpads exist.
      EXPECT_TRUE(database.save_launchpad_order({"A", "B", "C"}));
      cfg.last_active_launchpad = "A";
      // The case sets dark mode to true so that the unrelated save to false is visible after the
      // restart.
      cfg.dark_mode = true;
      EXPECT_TRUE(database.save_config(cfg));
    }
    return make_app();
  }
  Names listed() {
    auto database = db();
    Names names;
    // The names come in the stored order, so this list must match the stored order itself, not
    // only the set of names.
    for (const auto& p : MultiviewerConfig::load_launchpads_ordered(database).value()) names.push_back(p.name);
    return names;
  }
};

TEST_F(LaunchpadOrderSaves, EveryOrderChangeOfTheWindowSurvivesLaterSavesAndARestart) {
  // Each case holds a label for the trace, the window operation to run on a fresh engine, and the
  // order expected both right after it and after the restart.
  struct Case {
    const char* what;
    std::function<void(core::MultiviewerApp&, ManageLaunchpadsUi&)> change;
    Names order;
  };
  // The import file is written once, before all the cases, and only the Import lambda uses it.
  const std::filesystem::path import_file = tmp / "e.ovrexlaunchpad";
  ovrex::test::write_text(import_file, R"({"name":"E","layout":"1x1","quadrant_sources":[]})");
  const std::vector<Case> cases = {
      {"Save Order",
       [](core::MultiviewerApp& app, ManageLaunchpadsUi& ui) {
         open_launchpad_order(ui, app.database);
         // Index 2 is C. Moving it up one place turns A, B, C into A, C, B, and the saved order
         // keeps that.
         ASSERT_TRUE(move_launchpad(ui, 2, true));
         save_launchpad_order(ui, app);
       },
       {"A", "C", "B"}},
      {"New Launchpad",
       [](core::MultiviewerApp& app, ManageLaunchpadsUi& ui) {
         ui.reload(app.database);
         ui.new_name = "D";
         ASSERT_TRUE(submit_new_launchpad(ui, app.database));
         apply_launchpad_requests(ui, app);
       },
       {"A", "B", "C", "D"}},
      {"Duplicate Launchpad",
       [](core::MultiviewerApp& app, ManageLaunchpadsUi& ui) {
         // The copy is appended at the end of the order under the name "B Copy", not placed next
         // to B.
         apply_duplicate_request(ui, app.database, duplicate_request("B", 3));
         ASSERT_TRUE(submit_duplicate_launchpad(ui, app.database));
         apply_launchpad_requests(ui, app);
       },
       {"A", "B", "C", "B Copy"}},
      {"Rename Launchpad",
       [](core::MultiviewerApp& app, ManageLaunchpadsUi& ui) {
         open_rename_launchpad(ui, app.database, "B");
         ui.rename_name = "Studio";
         // A rename keeps the launchpad's place: B becomes Studio in the second position.
         ASSERT_TRUE(submit_rename_launchpad(ui, app));
         apply_launchpad_requests(ui, app);
       },
       {"A", "Studio", "C"}},
      {"Import",
       [&](core::MultiviewerApp& app, ManageLaunchpadsUi& ui) { import_launchpad_file(app, ui, import_file); },
       {"A", "B", "C", "E"}},
      {"Clear", [](core::MultiviewerApp& app, ManageLaunchpadsUi& ui) { clear_launchpad(app, ui, "B"); }, {"A", "C"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new engine per case keeps one case's order change out of the next.
    auto app = fresh_app();
    ManageLaunchpadsUi ui;
    c.change(*app, ui);
    // The first check is the stored order right after the operation, before any other save.
    EXPECT_EQ(db().load_launchpad_order().value(), c.order);
    // Unrelated saves of the record the engine read at start.
    app->config.dark_mode = false;
    // app->config was read at startup, when the order was A, B, C. If this save wrote that order
    // back, the check after it would see A, B, C instead of the case's order.
    ASSERT_TRUE(app->database.save_config(app->config));
    app->save_active_launchpad_sources();
    EXPECT_EQ(db().load_launchpad_order().value(), c.order);

    // The old engine is destroyed before the new one is made, so only one engine uses the store at
    // a time.
    app.reset();
    app = make_app();
    // After the restart, the engine's record must carry the operation's order, and dark mode must
    // show that the config save took effect.
    EXPECT_EQ(app->config.launchpad_order, c.order);
    EXPECT_FALSE(app->config.dark_mode);
    EXPECT_EQ(listed(), c.order);
  }
}

}  // namespace
}  // namespace ovrex::window
