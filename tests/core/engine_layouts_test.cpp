// Layout changes, launchpads and the layout designer process.

#include <gmock/gmock.h>
#include <sqlite3.h>

#include <filesystem>

#include "config/multiviewer_config.h"
#include "engine_fixture.h"
#include "support/temp_dir.h"

namespace ovrex::core::test {
namespace {

// The database's data version as another connection sees it: it changes with every commit made
// by any other connection.
std::int64_t data_version(config::Database& observer) {
  auto statement = observer.prepare("PRAGMA data_version");
  EXPECT_TRUE(statement);
  if (!statement || statement->step() != config::Statement::Step::Row) return -1;
  return statement->integer(0).value_or(-1);
}

TEST_F(EngineTest, ChoosingTheLayoutAlreadyShownChangesNothingAndWritesNothing) {
  auto app = make_app();
  auto observer = db();
  const std::int64_t before = data_version(observer);
  // The index survives only if the viewers are not rebuilt, which shows whether the call rebuilt
  // them.
  app->viewers[0].source_index = 3;
  const std::uint64_t generation = app->viewers_generation();
  app->change_layout_internal("2x2", true);
  EXPECT_EQ(data_version(observer), before);
  EXPECT_EQ(app->viewers[0].source_index, 3u) << "the viewers were not rebuilt";
  EXPECT_EQ(app->viewers_generation(), generation);
}

TEST_F(EngineTest, ALayoutChangeRebuildsTheViewersAndRewritesTheActiveLaunchpadsLayout) {
  auto app = make_app();
  const std::uint64_t generation = app->viewers_generation();
  const std::uint64_t picture = app->viewers[0].picture_generation;
  // Set beforehand so the test can see the layout change clear it.
  app->sources_restored = true;
  app->change_layout("3x3");
  EXPECT_EQ(app->viewers.size(), 9u);
  EXPECT_EQ(app->viewers_generation(), generation + 1) << "a front end's selection goes";
  EXPECT_NE(app->viewers[0].picture_generation, picture) << "a front end's textures go";
  EXPECT_FALSE(app->sources_restored);
  // The active launchpad's stereo-pair masks grow to one entry per viewer, 9 for 3x3.
  EXPECT_EQ(app->stereo_pair_masks["Launchpad 1"].size(), 9u);
  auto database = db();
  EXPECT_EQ(database.get_launchpad("Launchpad 1")->layout, "3x3");
  EXPECT_EQ(database.load_config().value().layout.name(), "3x3");
  app->change_layout("No Such Layout");
  EXPECT_EQ(app->viewers.size(), 1u) << "an unknown name gives one viewer";
  EXPECT_EQ(app->stereo_pair_masks["Launchpad 1"].size(), 9u) << "the masks never shrink";
}

TEST_F(EngineTest, BuiltInLayoutNamesAlwaysResolveToTheBuiltInLayout) {
  {
    auto database = db();
    ASSERT_TRUE(config::MultiviewerConfig::load(database));
    // A custom layout named "3x3" with one box still resolves to the built-in nine boxes, and
    // all_layouts adds only "Mine" to the defaults.
    ASSERT_TRUE(database.save_layout(config::CustomLayout{"3x3", {box(0, 0, 1, 1, 1)}}));
    ASSERT_TRUE(database.save_layout(config::CustomLayout{"Mine", {box(0, 0, 1, 1, 1)}}));
  }
  auto app = make_app();
  EXPECT_EQ(app->resolve_layout_by_name("3x3")->boxes.size(), 9u);
  EXPECT_EQ(app->resolve_layout_by_name("Mine")->boxes.size(), 1u);
  EXPECT_EQ(app->resolve_layout_by_name("Nope"), std::nullopt);
  const auto layouts = app->all_layouts();
  EXPECT_EQ(layouts.back().name, "Mine");
  EXPECT_EQ(layouts.size(), app->default_layouts().size() + 1);
  // A layout the designer saves later is seen at once.
  ASSERT_TRUE(db().save_layout(config::CustomLayout{"Later", {}}));
  EXPECT_TRUE(app->resolve_layout_by_name("Later"));
}

TEST_F(EngineTest, TheMonitoredViewerSurvivesALayoutChangeOnlyWhenItStillExists) {
  TestSender a("Alpha");
  auto app = make_app();
  app->change_layout("3x3");
  // Viewer 5 exists in 3x3 (nine viewers) and in 4x4 (sixteen), so the monitor survives that
  // change.
  app->monitored_viewer = 5;
  app->start_audio_monitor(5);
  ASSERT_TRUE(app->audio_monitor);
  app->change_layout("4x4");
  EXPECT_EQ(app->monitored_viewer, 5u);
  EXPECT_TRUE(app->audio_monitor);

  // The restore connects viewer 5 again, and its monitor restarts on the new connection.
  app->config.quadrant_sources = std::vector<std::optional<std::string>>(6);
  app->config.quadrant_sources[5] = a.full_name();
  discover(*app);
  EXPECT_TRUE(app->run_viewer_restore());
  EXPECT_TRUE(app->audio_monitor_restart);
  const auto before = app->retired_monitors.size();
  app->apply_audio_monitor_restart();
  EXPECT_FALSE(app->audio_monitor_restart);
  EXPECT_EQ(app->retired_monitors.size(), before + 1) << "the old monitor was stopped";
  EXPECT_TRUE(app->audio_monitor);

  // A pair is switched off so the test can see the mask reset to all pairs once 2x2, with viewers
  // 0 to 3, drops viewer 5.
  app->monitor_pair_mask[0] = false;
  app->change_layout("2x2");
  EXPECT_EQ(app->monitored_viewer, std::nullopt);
  EXPECT_FALSE(app->audio_monitor);
  EXPECT_EQ(app->monitor_pair_mask, kAllStereoPairs);
}

TEST_F(EngineTest, ALaunchpadIsAppliedWithItsLayoutAndSources) {
  {
    auto database = db();
    ASSERT_TRUE(config::MultiviewerConfig::load(database));
    // Launchpad 3 gets 3x3; Launchpad 4 gets a layout name that no stored or built-in layout has.
    ASSERT_TRUE(database.save_launchpad("Launchpad 3", "3x3", {std::string("X")}));
    ASSERT_TRUE(database.save_launchpad("Launchpad 4", "Deleted", {std::string("Y")}));
  }
  auto app = make_app();
  // Positions count from 0, so position 2 selects Launchpad 3.
  ASSERT_TRUE(app->select_launchpad_by_index(2));
  EXPECT_EQ(app->active_launchpad, "Launchpad 3");
  EXPECT_EQ(app->viewers.size(), 9u);
  EXPECT_EQ(app->config.quadrant_sources, (std::vector<std::optional<std::string>>{std::string("X")}));
  EXPECT_TRUE(app->restore_pending);
  EXPECT_EQ(db().load_config().value().last_active_launchpad, "Launchpad 3");

  EXPECT_TRUE(app->select_launchpad_by_index(10));  // beyond the six stored launchpads
  EXPECT_EQ(app->active_launchpad, "Launchpad 3");

  // With its layout missing, Launchpad 4 keeps the nine viewers, shows a status for 6 s, and still
  // applies its sources.
  ASSERT_TRUE(app->select_launchpad_by_index(3));
  EXPECT_EQ(app->viewers.size(), 9u) << "the previous layout stays";
  EXPECT_EQ(app->launchpad_status, "Launchpad 'Launchpad 4' layout 'Deleted' is missing; using previous layout.");
  EXPECT_EQ(app->launchpad_status_until, clock.now() + 6s);
  EXPECT_EQ(app->config.quadrant_sources, (std::vector<std::optional<std::string>>{std::string("Y")}));
}

using Sources = std::vector<std::optional<std::string>>;

// The window's Cmd/Ctrl+digit: the launchpad being left keeps its sources, then the chosen one
// (by position) is applied.
void press_launchpad_key(MultiviewerApp& app, std::size_t position) {
  // Saving before selecting keeps the sources of the launchpad being left.
  app.save_active_launchpad_sources();
  ASSERT_TRUE(app.select_launchpad_by_index(position));
}

TEST_F(EngineTest, ALaunchpadShownThroughAFallbackLayoutKeepsItsStoredLayoutAndSources) {
  const Sources saved{std::string("X"), std::nullopt, std::string("Z")};
  {
    auto database = db();
    ASSERT_TRUE(config::MultiviewerConfig::load(database));
    ASSERT_TRUE(database.save_launchpad("Launchpad 3", "Gone", saved));
  }
  auto app = make_app();
  // The stored layout "Gone" does not exist, so the 2x2 already shown stays on screen.
  press_launchpad_key(*app, 2);
  ASSERT_EQ(app->active_launchpad, "Launchpad 3");
  EXPECT_EQ(app->config.layout.name(), "2x2") << "shown through the previous layout";
  // Leaving writes its sources back but keeps "Gone" rather than the 2x2 that was shown.
  press_launchpad_key(*app, 0);
  EXPECT_EQ(app->active_launchpad, "Launchpad 1");
  std::optional<MultiviewerLaunchpad> stored = db().get_launchpad("Launchpad 3");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->layout, "Gone");
  EXPECT_EQ(stored->quadrant_sources, saved);

  // A source the user clears while it is active is stored; the layout name stays its own.
  press_launchpad_key(*app, 2);
  // Clearing viewer 0 changes only the first of the three stored entries.
  app->clear_viewer_source(0);
  press_launchpad_key(*app, 0);
  stored = db().get_launchpad("Launchpad 3");
  EXPECT_EQ(stored->layout, "Gone");
  EXPECT_EQ(stored->quadrant_sources, (Sources{std::nullopt, std::nullopt, std::string("Z")}));

  // A layout the user chooses while it is active becomes its own, also the one already shown.
  press_launchpad_key(*app, 2);
  app->change_layout("3x3");
  press_launchpad_key(*app, 0);
  EXPECT_EQ(db().get_launchpad("Launchpad 3")->layout, "3x3");
  // The stored layout is set back to "Gone"; choosing 2x2, the layout already on screen, then
  // writes 2x2 at once, before the launchpad is left.
  ASSERT_TRUE(db().save_launchpad("Launchpad 3", "Gone", saved));
  press_launchpad_key(*app, 2);
  EXPECT_EQ(app->config.layout.name(), "2x2");
  app->change_layout("2x2");
  EXPECT_EQ(db().get_launchpad("Launchpad 3")->layout, "2x2");
  press_launchpad_key(*app, 0);
  EXPECT_EQ(db().get_launchpad("Launchpad 3")->layout, "2x2");
}

TEST_F(EngineTest, ALaunchpadShowsNoneOfTheSourcesOfTheLaunchpadShownBefore) {
  // Positions 1 and 2 in the loop below reach Launchpad 2, stored with 2x2, and Studio B, whose
  // layout is missing.
  seed_launchpads({"Launchpad 1", "Launchpad 2"});
  ASSERT_TRUE(db().save_launchpad("Studio B", "Gone", {}));
  TestSender alpha("Alpha");
  auto app = make_app();
  discover(*app);
  ASSERT_EQ(app->sources.size(), 1u);
  // Source 0 is Alpha, the only listed source.
  EXPECT_TRUE(app->assign_viewer_source(0, 0));
  ASSERT_TRUE(app->viewers[0].media_key);
  // The same layout, and a missing one shown through it: the viewer that was Alpha's is empty.
  for (const std::size_t position : {std::size_t{1}, std::size_t{2}}) {
    press_launchpad_key(*app, 0);
    // Alpha is reconnected on Launchpad 1 before each switch away.
    ASSERT_TRUE(app->restore_viewer_sources());
    ASSERT_TRUE(app->viewers[0].media_key) << "Launchpad 1 shows Alpha again";
    press_launchpad_key(*app, position);
    EXPECT_EQ(app->config.layout.name(), "2x2");
    EXPECT_FALSE(app->viewers[0].media_key) << *app->active_launchpad;
    EXPECT_FALSE(app->viewers[0].source_index) << *app->active_launchpad;
    EXPECT_EQ(app->viewer_source_name(0), std::nullopt) << *app->active_launchpad;
  }
  EXPECT_EQ(db().get_launchpad("Launchpad 1")->quadrant_sources[0], alpha.full_name());
  EXPECT_EQ(db().get_launchpad("Studio B")->layout, "Gone");
}

TEST_F(EngineTest, ALaunchpadStartedThroughAFallbackLayoutKeepsItsStoredLayout) {
  const Sources saved{std::string("X"), std::string("Y")};
  {
    auto database = db();
    config::MultiviewerConfig cfg = config::MultiviewerConfig::load(database).value();
    ASSERT_TRUE(database.save_launchpad("Launchpad 3", "Gone", saved));
    // Launchpad 3 is stored as last active, so the engine starts on it through the fallback
    // layout.
    cfg.last_active_launchpad = "Launchpad 3";
    ASSERT_TRUE(database.save_config(cfg));
  }
  auto app = make_app();
  ASSERT_EQ(app->active_launchpad, "Launchpad 3");
  // Switching away after start-up stores its sources without replacing "Gone".
  press_launchpad_key(*app, 0);
  const std::optional<MultiviewerLaunchpad> stored = db().get_launchpad("Launchpad 3");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->layout, "Gone");
  EXPECT_EQ(stored->quadrant_sources, saved);
}

class DesignerProcess : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // The seams are rebuilt so the engine's executable is the designer stub, which adds one line
    // per start to the file named by DESIGNER_STUB_LOG.
    seams.reset();
    fake.executable = DESIGNER_STUB_EXE;
    seams.emplace(fake.seams());
    ::setenv("DESIGNER_STUB_LOG", (tmp / "designer.log").c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("DESIGNER_STUB_LOG");
    ::unsetenv("DESIGNER_STUB_EXIT");
    // Both variables are cleared before the fixture's own clean-up so they do not reach the next
    // test.
    EngineTest::TearDown();
  }
  std::size_t starts() {
    // No log file means the stub has not started yet.
    if (!std::filesystem::exists(tmp / "designer.log")) return 0;
    return ovrex::test::split_lines(ovrex::test::read_text(tmp / "designer.log")).size();
  }
};

TEST_F(DesignerProcess, AtMostOneDesignerRunsAndItEndsWithTheEngine) {
  auto app = make_app();
  app->open_designer();
  // The second call starts nothing while the first designer runs.
  app->open_designer();
  ASSERT_TRUE(app->designer_child);
  const pid_t pid = app->designer_child->pid();
  EXPECT_TRUE(eventually([&] { return starts() == 1; }));
  // The single line holds the argument the engine starts the designer with.
  EXPECT_EQ(ovrex::test::read_text(tmp / "designer.log"), "--designer\n");
  app->reap_designer_child();
  EXPECT_TRUE(app->designer_child) << "still running";
  app.reset();
  // kill with signal 0 fails once no process has the pid, showing that destroying the engine ended
  // the child and reaped it.
  EXPECT_NE(::kill(pid, 0), 0) << "killed and reaped";
  EXPECT_EQ(starts(), 1u);
}

TEST_F(DesignerProcess, AFinishedDesignerIsReapedAndCanBeStartedAgain) {
  ::setenv("DESIGNER_STUB_EXIT", "1", 1);
  auto app = make_app();
  app->open_designer();
  ASSERT_TRUE(app->designer_child);
  EXPECT_TRUE(eventually([&] {
    app->reap_designer_child();
    return !app->designer_child;
  }));
  // After reaping, opening the designer starts a second process.
  app->open_designer();
  EXPECT_TRUE(eventually([&] { return starts() == 2; }));
}

TEST_F(DesignerProcess, AnExecutableThatCannotBeStartedStartsNothing) {
  seams.reset();
  // The executable path points into a directory that does not exist.
  fake.executable = tmp / "missing/quarn-ovrex";
  seams.emplace(fake.seams());
  auto app = make_app();
  app->open_designer();
  // No child is recorded when the start fails.
  EXPECT_FALSE(app->designer_child);
}

}  // namespace
}  // namespace ovrex::core::test
