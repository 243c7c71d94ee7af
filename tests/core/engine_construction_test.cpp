// Building the engine from a fresh and from a filled database.

#include <gmock/gmock.h>

#include "config/multiviewer_config.h"
#include "engine_fixture.h"
#include "support/temp_dir.h"

namespace ovrex::core::test {
namespace {

using ::testing::HasSubstr;
using config::MultiviewerConfig;

class EngineConstruction : public EngineTest {
 protected:
  // Runs the first start's import and hands back the stored configuration for changes.
  MultiviewerConfig seeded_config(config::Database& database) { return MultiviewerConfig::load(database).value(); }
};

// A fresh database seeds the first launchpad as active with the 2x2 layout, so four viewers and
// one output entry are built, and a restore is left pending.
TEST_F(EngineConstruction, AFreshDatabaseMakesTheFirstLaunchpadActive) {
  auto app = make_app();
  EXPECT_EQ(app->active_launchpad, "Launchpad 1");
  EXPECT_TRUE(app->restore_pending);
  EXPECT_EQ(app->config.layout.name(), "2x2");
  // The four viewers come from the 2x2 layout's four cells.
  EXPECT_EQ(app->viewers.size(), 4u);
  ASSERT_EQ(app->output_bridges.size(), 1u);
  EXPECT_EQ(app->output_bridges[0].launchpad_name, "Launchpad 1");
  EXPECT_EQ(app->output_bridges[0].layout, "2x2");
  EXPECT_EQ(app->launchpad_manager_list.size(), 6u);
  EXPECT_TRUE(app->finder.has_value());
  EXPECT_EQ(app->bandwidth, ndi::NdiBandwidth::Lowest) << "low bandwidth unless a mode is stored";
  EXPECT_EQ(app->color_format, 2) << "RGBX/RGBA";
  EXPECT_EQ(app->latency_mode, 0) << "normal, buffered";
  EXPECT_TRUE(app->launchpad_overview_open);
  EXPECT_EQ(app->monitor_pair_mask, kAllStereoPairs);
}

// The web side starts once the viewers exist and the local audio output is under way, and before
// the launchpad switches, the saved router routes and the active launchpad's output entry are
// loaded, so the API answers while those are still being read.
TEST_F(EngineConstruction, TheWebSideStartsAfterTheAudioOutputAndBeforeTheLaunchpadSwitchesRoutesAndOutputs) {
  {
    auto database = db();
    seeded_config(database);
    ASSERT_TRUE(database.set_setting("ndi_output_launchpads", R"(["Launchpad 1"])"));
    ASSERT_TRUE(database.save_router_routes({{"Route A", std::nullopt}}));
  }
  // Records the engine's state at the moment start_web_side is called.
  struct Seen {
    int starts = 0;
    std::size_t viewers = 0;
    std::vector<std::string> devices;
    std::size_t manager_list = 0;
    std::size_t ndi_outputs = 0;
    std::size_t routes = 0;
    std::size_t output_entries = 0;
  } seen;
  // The engine calls this fixture hook while it is being built; the counts show what exists at
  // that moment.
  start_web_side = [&seen](MultiviewerApp& engine) {
    ++seen.starts;
    seen.viewers = engine.viewers.size();
    seen.devices = engine.output_device_names;
    seen.manager_list = engine.launchpad_manager_list.size();
    seen.ndi_outputs = engine.ndi_output_launchpads.size();
    seen.routes = engine.router.routes().size();
    seen.output_entries = engine.output_bridges.size();
  };
  auto app = make_app();
  // The hook runs exactly once per engine.
  ASSERT_EQ(seen.starts, 1);
  EXPECT_EQ(seen.viewers, 4u);
  EXPECT_EQ(seen.devices, std::vector<std::string>{"Fake Out"});
  // The seeded launchpads, the stored NDI output switch, the saved route and the output entry are
  // all present in the database, yet each count is zero, so they are loaded after the hook runs.
  EXPECT_EQ(seen.manager_list, 0u);
  EXPECT_EQ(seen.ndi_outputs, 0u);
  EXPECT_EQ(seen.routes, 0u);
  EXPECT_EQ(seen.output_entries, 0u);
  // All of them are there once the engine is built.
  EXPECT_EQ(app->launchpad_manager_list.size(), 6u);
  EXPECT_EQ(app->ndi_output_launchpads.size(), 1u);
  EXPECT_EQ(app->router.routes().size(), 1u);
  EXPECT_EQ(app->output_bridges.size(), 1u);
}

// With every launchpad deleted and make_app's flag false, nothing is active, no restore is
// pending, no output entry is built, and the bandwidth is Highest.
TEST_F(EngineConstruction, WithoutLaunchpadsNothingIsActive) {
  {
    auto database = db();
    seeded_config(database);
    for (const auto& pad : database.load_launchpads().value()) EXPECT_TRUE(database.delete_launchpad(pad.name));
  }
  auto app = make_app(false);
  EXPECT_EQ(app->active_launchpad, std::nullopt);
  EXPECT_FALSE(app->restore_pending);
  EXPECT_TRUE(app->output_bridges.empty());
  EXPECT_EQ(app->bandwidth, ndi::NdiBandwidth::Highest);
}

// The last active name matches no stored launchpad, so none becomes active. The stored 3x3 layout
// still gives 9 viewers.
TEST_F(EngineConstruction, ADeletedLastActiveLaunchpadLeavesNoneActiveAndTheStoredLayout) {
  {
    auto database = db();
    MultiviewerConfig cfg = seeded_config(database);
    cfg.last_active_launchpad = "Gone";
    cfg.layout = config::MultiviewLayout::custom("3x3");
    cfg.bandwidth_mode = config::NdiBandwidth::Highest;
    ASSERT_TRUE(database.save_config(cfg));
  }
  auto app = make_app(true);
  EXPECT_EQ(app->active_launchpad, std::nullopt);
  EXPECT_FALSE(app->restore_pending);
  EXPECT_TRUE(app->output_bridges.empty());
  EXPECT_EQ(app->viewers.size(), 9u);
  // The stored Highest mode is used even though make_app's flag is true.
  EXPECT_EQ(app->bandwidth, ndi::NdiBandwidth::Highest) << "the stored mode wins over the flag";
}

// A layout name with no built-in or stored definition falls back to a single viewer.
TEST_F(EngineConstruction, AnUnknownLayoutGivesExactlyOneViewer) {
  {
    auto database = db();
    MultiviewerConfig cfg = seeded_config(database);
    cfg.last_active_launchpad = "Gone";
    cfg.layout = config::MultiviewLayout::custom("No Such Layout");
    ASSERT_TRUE(database.save_config(cfg));
  }
  auto app = make_app();
  EXPECT_EQ(app->viewers.size(), 1u);
}

// "Show" names a layout that does not exist, so the stored 3x3 layout stays. The launchpad's
// sources still fill quadrant_sources in order, with the empty slot kept as nullopt.
TEST_F(EngineConstruction, AnActiveLaunchpadWithADeletedLayoutStillSuppliesItsSources) {
  {
    auto database = db();
    MultiviewerConfig cfg = seeded_config(database);
    ASSERT_TRUE(database.save_launchpad("Show", "Deleted Layout", {std::string("A"), std::nullopt, std::string("B")}));
    cfg.last_active_launchpad = "Show";
    cfg.layout = config::MultiviewLayout::custom("3x3");
    ASSERT_TRUE(database.save_config(cfg));
  }
  auto app = make_app();
  EXPECT_EQ(app->active_launchpad, "Show");
  EXPECT_EQ(app->config.layout.name(), "3x3");
  EXPECT_EQ(app->viewers.size(), 9u);
  EXPECT_EQ(app->config.quadrant_sources,
            (std::vector<std::optional<std::string>>{std::string("A"), std::nullopt, std::string("B")}));
  EXPECT_TRUE(app->restore_pending);
}

// An existing layout named by the active launchpad replaces the stored one, so "Six with Large"
// gives 6 viewers.
TEST_F(EngineConstruction, AnActiveLaunchpadBringsItsOwnLayout) {
  {
    auto database = db();
    MultiviewerConfig cfg = seeded_config(database);
    ASSERT_TRUE(database.save_launchpad("Wide", "Six with Large", {}));
    cfg.last_active_launchpad = "Wide";
    ASSERT_TRUE(database.save_config(cfg));
  }
  auto app = make_app();
  EXPECT_EQ(app->config.layout.name(), "Six with Large");
  EXPECT_EQ(app->viewers.size(), 6u);
}

// The saved one-box layout named "2x2" is ignored: the built-in still gives 4 viewers, and
// all_layouts lists the name only once.
TEST_F(EngineConstruction, ACustomLayoutStoredUnderABuiltInNameIsNotUsed) {
  {
    auto database = db();
    seeded_config(database);
    ASSERT_TRUE(database.save_layout(config::CustomLayout{"2x2", {box(0, 0, 1, 1, 1)}}));
  }
  auto app = make_app();
  EXPECT_EQ(app->viewers.size(), 4u);
  const auto layouts = app->all_layouts();
  EXPECT_EQ(std::count_if(layouts.begin(), layouts.end(), [](const auto& l) { return l.name == "2x2"; }), 1);
}

// Each switch is a stored setting. ndi_output_launchpads is read from a JSON array into a set, so
// order and duplicates do not matter. Text that is not JSON leaves disabled_launchpads empty, and
// an empty decklink value means no launchpad. The audio-source object is read even with a null
// external entry.
TEST_F(EngineConstruction, PerLaunchpadSwitchesAreReadAndUnreadableValuesLeaveThemEmpty) {
  {
    auto database = db();
    seeded_config(database);
    ASSERT_TRUE(database.set_setting("ndi_output_launchpads", R"(["Launchpad 2","Launchpad 1"])"));
    ASSERT_TRUE(database.set_setting("disabled_launchpads", "not json"));
    ASSERT_TRUE(database.set_setting("decklink_output_launchpad", ""));
    ASSERT_TRUE(database.set_setting("launchpad_audio_sources", R"({"Launchpad 1":{"embedded":false,"external":null}})"));
    ASSERT_TRUE(database.set_setting("launchpad_dock_meter_strip", R"(["Launchpad 3"])"));
  }
  auto app = make_app();
  EXPECT_EQ(app->ndi_output_launchpads, (std::set<std::string>{"Launchpad 1", "Launchpad 2"}));
  EXPECT_TRUE(app->disabled_launchpads.empty());
  EXPECT_EQ(app->decklink_output_launchpad, std::nullopt) << "the empty text means none";
  ASSERT_EQ(app->launchpad_audio_sources.count("Launchpad 1"), 1u);
  EXPECT_FALSE(app->launchpad_audio_sources["Launchpad 1"].embedded);
  EXPECT_EQ(app->launchpad_dock_meter_strip, (std::set<std::string>{"Launchpad 3"}));
}

TEST_F(EngineConstruction, WithoutAFinderTheEngineWarnsAndRunsOn) {
  // Finder creation is made to fail, so the engine builds without one. A refresh that is not
  // forced only logs an error; a forced refresh, with creation allowed again, makes the finder.
  tc::set_create_fails(tc::Kind::Finder, true);
  ::testing::internal::CaptureStderr();
  auto app = make_app();
  app->refresh_sources_internal(false);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(err, HasSubstr("Warning: Could not create NDI finder. Make sure NDI SDK is installed.\n"));
  EXPECT_THAT(err, HasSubstr("[Multiviewer] ERROR: No NDI finder available!\n"));
  EXPECT_FALSE(app->finder);
  tc::set_create_fails(tc::Kind::Finder, false);
  app->refresh_sources_internal(true);
  settle_finder(*app);
  EXPECT_TRUE(app->finder) << "a forced refresh creates one";
  // The count is 1, so the earlier refresh without a finder was not counted.
  EXPECT_EQ(app->source_refresh_count, 1u);
}

TEST_F(EngineConstruction, ADatabaseThatCannotBeOpenedStopsTheProgramAfterTheFinderWasMade) {
  // The threadsafe style starts the test binary again in the child process rather than forking it
  // in its current state.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::filesystem::create_directories(tmp / "data/quarn-ovrex.db");  // a folder where the file belongs
  // The database path is a directory, so opening it fails and the process exits with code 101. The
  // pattern requires "Finder created" to appear before the failure message.
  EXPECT_EXIT(make_app(), ::testing::ExitedWithCode(101),
              "Finder created.*Failed to open database");
}

TEST_F(EngineConstruction, TheStoredOutputDeviceIsRequestedAndTheOutputStarts) {
  // Adds a 44100 Hz device named "Desk" alongside the default "Fake Out"; the stored configuration
  // then selects it.
  backend->add_device(output_device("Desk", 44100));
  {
    auto database = db();
    MultiviewerConfig cfg = seeded_config(database);
    cfg.audio_output_device = "Desk";
    ASSERT_TRUE(database.save_config(cfg));
  }
  auto app = make_app();
  // Devices are listed in the order the backend knows them, and the stored name is the one the
  // output chain asks for and opens.
  EXPECT_EQ(app->output_device_names, (std::vector<std::string>{"Fake Out", "Desk"}));
  EXPECT_EQ(app->audio_chain.device_name(), "Desk");
  EXPECT_TRUE(eventually([&] {
    (void)app->audio_chain.ensure_stream();
    return app->audio_chain.has_stream();
  }));
  EXPECT_EQ(backend->last_stream()->device_name, "Desk");
}

// The engine's fields belong to the thread that built it; a debug build stops a call from any
// other thread at once.
using EngineThreadDeathTest = EngineTest;

// The check exists only when OVREX_THREAD_CHECKS is defined; otherwise the test skips. A call from
// the building thread passes, while the same kind of call from a new thread must end the process
// with the thread-rule message.
TEST_F(EngineThreadDeathTest, AnEngineOperationFromAnotherThreadAbortsInADebugBuild) {
#ifndef OVREX_THREAD_CHECKS
  GTEST_SKIP() << "thread rules are checked in debug and sanitizer builds only";
#endif
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto app = make_app();
  app->auto_refresh_sources();  // the building thread may
  EXPECT_DEATH(std::thread([&] { (void)app->toggle_launchpad_ndi_output("Launchpad 1"); }).join(),
               "Thread rule broken: engine operations run on the main thread");
}

}  // namespace
}  // namespace ovrex::core::test
