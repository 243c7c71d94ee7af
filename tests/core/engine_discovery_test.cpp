// Source discovery through the loopback runtime, with the engine's clock stepped by hand.

#include <gmock/gmock.h>

#include "config/multiviewer_config.h"
#include "core/source_offline.h"
#include "engine_fixture.h"

namespace ovrex::core::test {
namespace {

// Slots are looked up by published name through slot_of; Alpha and Bravo are both listed by the
// first read, so they take slots 0 and 1.
TEST_F(EngineTest, DiscoveredSourcesKeepStableSlotsWhileTheyComeAndGo) {
  auto a = std::make_unique<TestSender>("Alpha");
  TestSender b("Bravo");
  auto app = make_app();
  discover(*app);
  ASSERT_EQ(app->source_slots.size(), 2u);
  EXPECT_EQ(slot_of(*app, "Alpha"), 0u);
  EXPECT_EQ(slot_of(*app, "Bravo"), 1u);

  // Destroying the sender withdraws its name, so the read at 4 s on the stepped clock no longer
  // lists Alpha, yet its slot stays, marked not present.
  a.reset();  // Alpha leaves the network
  discover(*app);
  EXPECT_EQ(app->sources.size(), 1u);
  ASSERT_TRUE(app->source_slots[0]);
  EXPECT_FALSE(app->source_slots[0]->present);
  EXPECT_EQ(slot_of(*app, "Alpha"), 0u) << "kept while unseen";

  // Alpha was last listed at 2 s; 56 s here plus the 2 s that discover adds bring the read to 62
  // s, 60 s after that sighting, when the slot is dropped.
  clock.advance(56s);
  discover(*app);  // 60 s unseen
  EXPECT_FALSE(app->source_slots[0]) << "expired into a hole";
  // Charlie takes the emptied slot 0 rather than a new slot 2, and Bravo stays at 1.
  TestSender c("Charlie");
  discover(*app);
  EXPECT_EQ(slot_of(*app, "Charlie"), 0u) << "the lowest hole is reused";
  EXPECT_EQ(slot_of(*app, "Bravo"), 1u);
}

// The first read happens at 2 s; 1.9 s later the periodic refresh declines to read, and 100 ms
// after that, exactly 2 s since the last read, it lists Alpha.
TEST_F(EngineTest, ThePeriodicRefreshReadsAtMostEveryTwoSeconds) {
  auto app = make_app();
  discover(*app);
  EXPECT_TRUE(app->sources.empty());
  TestSender a("Alpha");
  clock.advance(1900ms);
  app->auto_refresh_sources();
  EXPECT_TRUE(app->sources.empty()) << "too early";
  clock.advance(100ms);
  app->auto_refresh_sources();
  EXPECT_EQ(app->sources.size(), 1u);
}

TEST_F(EngineTest, AnEmptyListRightAfterFinderRecreationKeepsThePreviousSourcesFor10Seconds) {
  auto a = std::make_unique<TestSender>("Alpha");
  auto app = make_app();
  discover(*app);
  ASSERT_EQ(app->sources.size(), 1u);
  // The forced refresh makes a new finder at 2 s on the stepped clock; settle_finder takes it in
  // without moving the clock.
  app->refresh_sources_internal(true);
  settle_finder(*app);
  // With Alpha gone, the read at 4 s sees an empty list 2 s after the new finder and keeps Alpha;
  // the read at 12 s, 10 s after it, accepts the empty list.
  a.reset();
  discover(*app);  // 2 s after the new finder
  EXPECT_EQ(app->sources.size(), 1u) << "kept";
  clock.advance(6s);
  discover(*app);  // 10 s
  EXPECT_TRUE(app->sources.empty());
}

TEST_F(EngineTest, WithADiscoveryServerAnEmptyListRecreatesTheFinderAfter120Seconds) {
  // The file is written before make_app, and the engine reports the server as configured straight
  // after creation.
  configure_discovery_server();
  auto app = make_app();
  EXPECT_TRUE(app->discovery_server_configured);
  discover(*app);
  EXPECT_EQ(tc::call_count(tc::Call::FindCreate), 1u);
  // The empty read at 2 s is too soon; 117 s more plus discover's 2 s give an empty read at 121 s,
  // past 120 s, which starts a second finder and counts as one source refresh.
  clock.advance(117s);
  discover(*app);  // 121 s after the finder was created
  settle_finder(*app);
  EXPECT_EQ(tc::call_count(tc::Call::FindCreate), 2u);
  EXPECT_EQ(app->source_refresh_count, 1u);
  // This read comes only 2 s after the second finder was made, so no third one is created.
  discover(*app);
  EXPECT_EQ(tc::call_count(tc::Call::FindCreate), 2u) << "at most once every 120 s";
}

TEST_F(EngineTest, WithoutADiscoveryServerAnEmptyListNeverRecreatesTheFinder) {
  auto app = make_app();
  EXPECT_FALSE(app->discovery_server_configured);
  // Without a server, empty lists over 200 s still leave just the finder made at start-up.
  clock.advance(200s);
  discover(*app);
  discover(*app);
  EXPECT_EQ(tc::call_count(tc::Call::FindCreate), 1u);
}

TEST_F(EngineTest, AForcedRefreshPrimesTheNewFinderOffTheMainLoopAndSwapsItInWhenReady) {
  // The gate becomes the finder maker before make_app, so each make the engine runs through it can
  // be held off the main loop.
  auto gate = std::make_shared<GatedFinderMaker>();
  make_finder = [gate] { return gate->make(); };
  TestSender a("Alpha");
  auto app = make_app();
  // Declared after app, the opener is destroyed first, so a make still held is released before the
  // engine is torn down.
  OpenOnExit opened{*gate};
  discover(*app);
  // The handle of the finder in use is kept to tell it apart from the one the refresh makes.
  const NDIlib_find_instance_t old = app->finder->instance();

  app->refresh_sources_internal(true);  // returns while the new finder's priming is held
  // begun counts makes that reached the gate, so this waits until the finder thread is held inside
  // it.
  ASSERT_TRUE(eventually([&] { return gate->begun() == 1; }));
  EXPECT_EQ(app->source_refresh_count, 1u);
  // The main loop goes on with the old finder meanwhile: the periodic refresh still reads it.
  TestSender b("Bravo");
  // The three reads at 4, 6 and 8 s each go through the old finder, which lists Bravo as well.
  for (int frame = 0; frame < 3; ++frame) discover(*app);
  EXPECT_TRUE(app->finder_work_pending());
  ASSERT_TRUE(app->finder);
  EXPECT_EQ(app->finder->instance(), old);
  EXPECT_EQ(app->sources.size(), 2u);

  gate->open();
  settle_finder(*app);
  ASSERT_TRUE(app->finder);
  EXPECT_NE(app->finder->instance(), old) << "the new finder is in use";
  EXPECT_EQ(tc::live_instances(tc::Kind::Finder), 1) << "the old one is gone";
  // The request came at 2 s but the stamp is 8 s, the clock at intake: the creation time is set
  // when the new finder is taken in.
  EXPECT_EQ(app->finder_created_at, clock.now());
  discover(*app);
  EXPECT_EQ(app->sources.size(), 2u) << "read from the new finder";
}

TEST_F(EngineTest, ForcedRefreshesWhilePrimingMakeOneFinderAtATimeAndTheLastRequestIsServed) {
  auto gate = std::make_shared<GatedFinderMaker>();
  make_finder = [gate] { return gate->make(); };
  auto app = make_app();
  OpenOnExit opened{*gate};
  // Each of the three forced requests is counted, but only one make starts while the gate holds
  // it.
  app->refresh_sources_internal(true);
  app->refresh_sources_internal(true);
  app->refresh_sources_internal(true);
  ASSERT_TRUE(eventually([&] { return gate->begun() == 1; }));
  EXPECT_EQ(app->source_refresh_count, 3u);
  // A periodic refresh during the priming starts no second make.
  app->auto_refresh_sources();
  EXPECT_EQ(gate->begun(), 1) << "one priming at a time";
  gate->open();
  // The first new finder is taken in, then one more is made for the requests that came later.
  ASSERT_TRUE(eventually([&] {
    app->auto_refresh_sources();
    return gate->begun() == 2 && !app->finder_work_pending();
  }));
  EXPECT_TRUE(app->finder);
  EXPECT_EQ(tc::live_instances(tc::Kind::Finder), 1);
}

TEST_F(EngineTest, TheWindowsRefreshWaitsForSourcesOffTheMainLoop) {
  auto app = make_app();
  TestSender a("Alpha");
  // This refresh starts a pass that waits for sources off the main loop and returns with that work
  // pending.
  app->request_source_refresh();
  EXPECT_TRUE(app->finder_work_pending());
  EXPECT_FALSE(app->finder) << "lent to the waiting pass";
  // Meanwhile the other refreshes leave the list alone and report nothing.
  ::testing::internal::CaptureStderr();
  app->request_source_refresh();
  app->refresh_sources_internal(false);
  discover(*app);
  EXPECT_EQ(::testing::internal::GetCapturedStderr().find("No NDI finder available"), std::string::npos);
  settle_finder(*app);
  EXPECT_TRUE(app->finder) << "handed back";
  ASSERT_EQ(app->sources.size(), 1u);
  // The waiting pass lists Alpha and gives it slot 0.
  EXPECT_EQ(app->sources[0].name, a.full_name());
  EXPECT_EQ(slot_of(*app, "Alpha"), 0u);
}

TEST_F(EngineTest, TheProgramsOwnOutputNamesAreNeverListedInEitherForm) {
  // The output name is stored with spaces around it, yet the bare "Studio" and "Studio - Page 1"
  // are both kept out while "Studio 2" is listed.
  seed_launchpads({"Page 1"}, " Studio ");
  TestSender own("Studio"), own_page("Studio - Page 1"), other("Studio 2");
  auto app = make_app();
  discover(*app);
  ASSERT_EQ(app->sources.size(), 1u);
  EXPECT_EQ(app->sources[0].name, other.full_name());
  app->refresh_sources_internal(false);
  EXPECT_EQ(app->sources.size(), 1u) << "the waiting refresh blocks them too";
}

TEST_F(EngineTest, EveryLaunchpadsProgramOutputIsNeitherListedNorConnected) {
  // With output name Studio, Page 2 is blocked though Page 1 is the active launchpad; Page 3 has
  // no launchpad yet and so is listed.
  seed_launchpads({"Page 1", "Page 2"}, "Studio");
  TestSender page2("Studio - Page 2"), page3("Studio - Page 3"), other("Other");
  auto app = make_app();
  discover(*app);
  ASSERT_EQ(app->sources.size(), 2u) << "a launchpad that is not active is blocked as well";
  EXPECT_EQ(app->sources[0].name, other.full_name());
  EXPECT_EQ(app->sources[1].name, page3.full_name());

  // A launchpad stored later (through another process or the API) is blocked from then on, and
  // a slot that still carries its name does not connect.
  const std::optional<std::size_t> stale = slot_of(*app, "Studio - Page 3");
  ASSERT_TRUE(stale);
  // The launchpad is stored through a separate connection after the engine has already listed Page
  // 3.
  ASSERT_TRUE(db().save_launchpad("Page 3", "2x2", {}));
  EXPECT_FALSE(app->assign_viewer_source(0, *stale)) << "not connected";
  EXPECT_FALSE(app->viewers[0].media_key);
  EXPECT_EQ(receivers(*app), 0u);
  // The next read drops Page 3 from the list too.
  discover(*app);
  ASSERT_EQ(app->sources.size(), 1u);
  EXPECT_EQ(app->sources[0].name, other.full_name());
}

TEST_F(EngineTest, ANetworkReportForcesARefreshAtMostEveryFiveSeconds) {
  // The monitor reports an address change on every poll, so only the engine's own time limit
  // decides when a refresh is forced.
  struct Reporting : ndi::NetworkMonitor {
    std::uint8_t update() override { return ndi::kNetworkAddressChanged; }
    void reset() override {}
  };
  // The environment is built by hand because make_app offers no way to set the network monitor.
  EngineEnvironment env;
  env.clock = &clock;
  env.audio_backend = backend;
  env.database_file = tmp / "data/quarn-ovrex.db";
  env.make_network_monitor = [](const Clock&) { return std::make_unique<Reporting>(); };
  auto app = MultiviewerApp::create(true, false, env);
  // The first report forces a refresh at once; one 4 s later is refused, and one at 5 s goes
  // through.
  app->refresh_on_network_change();
  EXPECT_EQ(app->source_refresh_count, 1u);
  clock.advance(4s);
  app->refresh_on_network_change();
  EXPECT_EQ(app->source_refresh_count, 1u);
  clock.advance(1s);
  app->refresh_on_network_change();
  EXPECT_EQ(app->source_refresh_count, 2u);
}

TEST_F(EngineTest, OutputSourcesThatAreNotListedGetAnOfflineInstantAndARepaintTime) {
  TestSender a("Alpha");
  auto app = make_app();
  discover(*app);
  // After this clear, the bridge read at index 0 below is the one the cache update leaves.
  app->output_bridges.clear();
  // Alpha is listed and nullopt names no source, so of the three entries only "Missing" counts as
  // offline.
  app->update_launchpad_output_cache("Launchpad 1", "2x2", {a.full_name(), std::string("Missing"), std::nullopt});
  // The result is the wait until the next repaint: 5 s at first, 2 s three seconds later, and 200
  // ms once 6 s have passed.
  EXPECT_EQ(app->update_source_offline_since(), std::chrono::nanoseconds(5s));
  ASSERT_EQ(app->offline_since.size(), 1u);
  EXPECT_EQ(app->offline_since.count("Missing"), 1u);
  const auto first_seen = app->offline_since["Missing"];
  clock.advance(3s);
  EXPECT_EQ(app->update_source_offline_since(), std::chrono::nanoseconds(2s));
  EXPECT_EQ(app->offline_since["Missing"], first_seen) << "keeps the first instant";
  clock.advance(3s);
  EXPECT_EQ(app->update_source_offline_since(), std::chrono::nanoseconds(200ms));
  // With only Alpha left on the bridge, nothing is offline: no repaint time and an empty map.
  app->output_bridges[0].quadrant_sources = {a.full_name()};
  EXPECT_EQ(app->update_source_offline_since(), std::nullopt);
  EXPECT_TRUE(app->offline_since.empty());
}

TEST_F(EngineTest, AViewersSourceIsKeptInTheOfflineBookkeepingWithoutAnyLaunchpad) {
  seed_launchpads({});
  auto app = make_app();
  ASSERT_FALSE(app->active_launchpad.has_value());
  ASSERT_TRUE(app->output_bridges.empty());
  // With no launchpad or bridge, the saved viewer sources alone feed the bookkeeping; the list is
  // sized to the viewers so that index 1 exists.
  app->config.quadrant_sources.assign(app->viewers.size(), std::nullopt);
  app->config.quadrant_sources[1] = "HOST (Gone)";
  EXPECT_EQ(app->update_source_offline_since(), std::chrono::nanoseconds(5s));
  ASSERT_EQ(app->offline_since.count("HOST (Gone)"), 1u);
  // Five seconds after the first offline instant, viewer 1 counts as offline.
  clock.advance(5s);
  EXPECT_TRUE(viewer_offline(*app, 1, app->clock().now()));
  EXPECT_FALSE(viewer_offline(*app, 0, app->clock().now())) << "no saved source";
  app->config.quadrant_sources[1].reset();
  EXPECT_EQ(app->update_source_offline_since(), std::nullopt);
  EXPECT_TRUE(app->offline_since.empty());
}

}  // namespace
}  // namespace ovrex::core::test
