// Viewers connected to sources through the real loopback runtime.

#include <gmock/gmock.h>

#include "config/multiviewer_config.h"
#include "core/status_snapshots.h"
#include "engine_fixture.h"

namespace ovrex::core::test {
namespace {

using ::testing::HasSubstr;

// Fixture for the viewer tests. It adds two helpers on top of EngineTest: one that polls until a
// viewer shows a picture, and one that finds the bandwidth of the receivers the test runtime made.
class EngineViewers : public EngineTest {
 protected:
  // Polls through eventually and picks up viewer frames on each try, because display_frame is only
  // filled in by pick_up_viewer_frames. Returns false if viewer v never gets a frame within the
  // wait.
  bool has_frame(MultiviewerApp& app, std::size_t v) {
    return eventually([&] {
      app.pick_up_viewer_frames();
      return app.viewers[v].display_frame != nullptr;
    });
  }
  // The bandwidth the newest receiver for the source published as `name` was made with; -1 when
  // none was made.
  static int made_with(const std::string& name) {
    // Takes a copy of every receiver the test runtime has made so far, in the order they were
    // made.
    const std::vector<tc::ReceiverSettings> created = tc::receivers_created();
    // Walks the list backwards so the newest match wins. For example, if Alpha's receiver was made
    // Lowest and then again Highest, this returns Highest.
    for (auto it = created.rbegin(); it != created.rend(); ++it) {
      // Receivers are made under the published name, not the short sender name, so the name is
      // mapped first.
      if (it->source_name == published_name(name)) return it->bandwidth;
    }
    return -1;
  }
};

// Assigning a viewer attaches one receiver and two audio taps. The choice is then saved in three
// places: the config, the active launchpad and the output bridge.
TEST_F(EngineViewers, ConnectingAViewerAttachesTheSharedReceiverAndSavesTheChoice) {
  TestSender a("Alpha");
  auto app = make_app();
  discover(*app);
  // slot_of returns an optional. Dereferencing it relies on discover having listed Alpha.
  const std::size_t slot = *slot_of(*app, "Alpha");
  EXPECT_TRUE(app->assign_viewer_source(2, slot));
  MultiviewerViewer& viewer = app->viewers[2];
  // Alpha is the only sender, so it sits at index 0 of the source list, and its key is "url::"
  // followed by its URL.
  EXPECT_EQ(viewer.media_key, "url::" + app->sources[0].url);
  EXPECT_EQ(viewer.source_index, slot);
  EXPECT_TRUE(viewer.tap_a && viewer.tap_b);
  // With no per-viewer override, the viewer takes the engine's bandwidth, which is Lowest in this
  // fixture.
  EXPECT_EQ(viewer.bandwidth_in_use, ndi::NdiBandwidth::Lowest);
  EXPECT_EQ(receivers(*app), 1u);
  EXPECT_EQ(app->viewer_source_name(2), a.full_name());
  EXPECT_TRUE(has_frame(*app, 2));
  // frame_info is also filled in only on pickup, so it is polled with its own pickup loop.
  EXPECT_TRUE(eventually([&] {
    app->pick_up_viewer_frames();
    return app->viewers[2].frame_info.has_value();
  }));
  // Stored for the viewer and for the active launchpad.
  auto database = db();
  // quadrant_sources is indexed by viewer; the size check guards the read at index 2.
  const auto stored = database.load_config().value().quadrant_sources;
  ASSERT_GT(stored.size(), 2u);
  EXPECT_EQ(stored[2], a.full_name());
  EXPECT_EQ(database.get_launchpad("Launchpad 1")->quadrant_sources.at(2), a.full_name());
  EXPECT_EQ(app->output_bridges.at(0).quadrant_sources.at(2), a.full_name());
}

// Connecting a viewer to the slot it already shows is a no-op. It makes no new receiver, keeps the
// same taps and picture, and does not count the viewer as a second user.
TEST_F(EngineViewers, ConnectingTheSameSlotAgainKeepsTheReceiverTapsAndPicture) {
  TestSender a("Alpha");
  auto app = make_app();
  discover(*app);
  app->connect_viewer_internal_impl(0, 0, false, false);
  ASSERT_TRUE(has_frame(*app, 0));
  const auto receiver = app->viewers[0].shared_source;
  const auto taps = std::make_pair(app->viewers[0].tap_a, app->viewers[0].tap_b);
  app->connect_viewer_internal_impl(0, 0, false, false);
  EXPECT_EQ(app->viewers[0].shared_source, receiver);
  EXPECT_EQ(std::make_pair(app->viewers[0].tap_a, app->viewers[0].tap_b), taps);
  EXPECT_NE(app->viewers[0].display_frame, nullptr);
  EXPECT_EQ(tc::call_count(tc::Call::RecvCreate), 1u);
  EXPECT_EQ(receiver->users.load(), 1u);
}

TEST_F(EngineViewers, AForcedReconnectOfASharedReceiverReconnectsEveryViewerNextFrame) {
  TestSender a("Alpha");
  auto app = make_app();
  discover(*app);
  // Both viewers were given the source (their saved one), as a reconnection goes where that is.
  app->connect_viewer_internal_impl(0, 0, true, false);
  app->connect_viewer_internal_impl(3, 0, true, false);
  const auto old_receiver = app->viewers[0].shared_source;
  ASSERT_EQ(app->viewers[3].shared_source, old_receiver);

  // A forced reconnect from viewer 3 while viewer 0 shares the receiver drops the receiver for
  // both. Both viewers are queued, the requester first, and the outputs are marked dirty so they
  // let go of the old receiver.
  app->connect_viewer_internal_impl(3, 0, false, true);
  EXPECT_EQ(receivers(*app), 0u);
  EXPECT_FALSE(app->viewers[0].shared_source || app->viewers[3].shared_source);
  EXPECT_EQ(app->pending_connects, (std::vector<std::size_t>{3, 0})) << "the requesting viewer first";
  EXPECT_TRUE(app->outputs_dirty);
  // The old receiver's capture thread stops asynchronously, so its flag is polled.
  EXPECT_TRUE(eventually([&] { return !old_receiver->capture_running.load(); }));

  // Serving the queue reattaches both viewers to one fresh receiver. That receiver counts two
  // users.
  EXPECT_TRUE(app->run_pending_connects());
  EXPECT_TRUE(app->pending_connects.empty());
  ASSERT_TRUE(app->viewers[0].shared_source);
  EXPECT_EQ(app->viewers[0].shared_source, app->viewers[3].shared_source);
  EXPECT_NE(app->viewers[0].shared_source, old_receiver);
  EXPECT_EQ(app->viewers[0].shared_source->users.load(), 2u);
  // Handling the dirty outputs clears the flag, so the next frame does no more work for them.
  app->handle_outputs_dirty();
  EXPECT_FALSE(app->outputs_dirty);
}

// When the requesting viewer is the receiver's only user, nothing is queued. A new receiver is
// made at once, and it uses the viewer's current override.
TEST_F(EngineViewers, AForcedReconnectOfTheOnlyUserAttachesANewReceiverAtOnce) {
  TestSender a("Alpha");
  auto app = make_app();
  discover(*app);
  app->connect_viewer_internal_impl(1, 0, false, false);
  const auto old_receiver = app->viewers[1].shared_source;
  // The override is set before the forced reconnect, so the new receiver is made with Highest. The
  // test runtime's record confirms this.
  app->viewers[1].bandwidth_override = ndi::NdiBandwidth::Highest;
  app->connect_viewer_internal_impl(1, 0, false, true);
  ASSERT_TRUE(app->viewers[1].shared_source);
  EXPECT_NE(app->viewers[1].shared_source, old_receiver);
  EXPECT_EQ(app->viewers[1].bandwidth_in_use, ndi::NdiBandwidth::Highest);
  EXPECT_EQ(receivers(*app), 1u);
  EXPECT_TRUE(app->pending_connects.empty());
  EXPECT_EQ(tc::receivers_created().back().bandwidth, NDIlib_recv_bandwidth_highest);
}

// Each new connection, and each clearing, bumps picture_generation so the window drops its
// texture. The frame-rate estimate also restarts from zero.
TEST_F(EngineViewers, ANewConnectionStartsANewPictureGenerationAndRestartsTheFrameRate) {
  TestSender a("Alpha"), b("Bravo");
  auto app = make_app();
  discover(*app);
  app->connect_viewer_internal_impl(0, 0, false, false);
  ASSERT_TRUE(has_frame(*app, 0));
  const std::uint64_t generation = app->viewers[0].picture_generation;
  const std::uint64_t base = app->viewers[0].frame_counter_base;
  // Waits for at least three frames past the counter base. That way the 500 ms step below yields a
  // non-zero rate.
  EXPECT_TRUE(eventually([&] { return app->viewers[0].frame_counter->load() >= base + 3; }));
  // The clock is stepped by hand; advancing it supplies the elapsed time the rate is measured
  // over.
  clock.advance(500ms);
  app->pick_up_viewer_frames();
  EXPECT_GT(app->viewers[0].estimated_fps, 0.0f);

  app->connect_viewer_internal_impl(0, 1, false, false);
  EXPECT_NE(app->viewers[0].picture_generation, generation) << "the window lets go of its texture";
  EXPECT_EQ(app->viewers[0].estimated_fps, 0.0f);
  // frames_taken counts only frames taken since the new connection: 1 if a picture has already
  // arrived, else 0.
  EXPECT_EQ(app->viewers[0].frames_taken, app->viewers[0].display_frame ? 1u : 0u);
  // Emptying the viewer starts another one.
  const std::uint64_t connected = app->viewers[0].picture_generation;
  app->clear_viewer_source(0);
  EXPECT_NE(app->viewers[0].picture_generation, connected);
}

// A sender that leaves and comes back must not bring back its old tally, resolution or rate. The
// viewer stays connected the whole time.
TEST_F(EngineViewers, ASourceThatLeavesLeavesNoTallyPictureFactsOrRateBehindWhenItReturns) {
  // Tally echo metadata the test sender announces, one variant for program and one for preview.
  const std::string program = R"(<ndi_tally_echo on_program="true" on_preview="false"/>)";
  const std::string preview = R"(<ndi_tally_echo on_program="false" on_preview="true"/>)";
  auto camera = std::make_unique<TestSender>("Camera");
  camera->announce(program);
  auto app = make_app();
  discover(*app);
  app->connect_viewer_internal_impl(0, 0, false, false);
  MultiviewerViewer& viewer = app->viewers[0];
  const std::uint64_t base = viewer.frame_counter_base;
  ASSERT_TRUE(eventually([&] { return viewer.frame_counter->load() >= base + 3; }));
  clock.advance(500ms);
  ViewerSnapshot record;
  // Picks up frames and takes a snapshot. It succeeds only once the tally, the resolution and the
  // frame rate all match what this test expects.
  const auto reported = [&](const char* tally) {
    app->pick_up_viewer_frames();
    record = viewer_snapshot(*app, 0);
    return record.tally == tally && record.resolution == "16x8" && record.fps == 100.0f;
  };
  ASSERT_TRUE(eventually([&] { return reported("program"); })) << record.tally;
  ASSERT_GT(record.estimated_fps, 0.0f);

  // The camera leaves; the viewer keeps its receiver, which waits for it (the stepped clock
  // stands still, so the camera is not yet counted offline).
  camera.reset();
  ASSERT_TRUE(eventually([&] {
    app->pick_up_viewer_frames();
    record = viewer_snapshot(*app, 0);
    // No tally, no picture facts, no rate.
    return record.tally == "none" && !record.resolution && !record.fps && record.estimated_fps == 0.0f;
  })) << record.tally;
  EXPECT_TRUE(record.connected);

  // It returns on preview: no pickup shows its old tally, and its rate is measured from its new
  // frames alone.
  camera = std::make_unique<TestSender>("Camera");
  camera->announce(preview);
  // stale records whether any poll on the way to "preview" still showed "program".
  bool stale = false;
  ASSERT_TRUE(eventually([&] {
    const bool shown = reported("preview");
    stale = stale || record.tally == "program";
    return shown;
  })) << record.tally;
  EXPECT_FALSE(stale);
  // The counter base was reset when the camera returned, so the rate is measured from this point.
  const std::uint64_t returned = viewer.frame_counter_base;
  ASSERT_TRUE(eventually([&] { return viewer.frame_counter->load() >= returned + 3; }));
  clock.advance(500ms);
  app->pick_up_viewer_frames();
  // The rate is frames counted since the return over the 0.5 s step. For example, a base moving
  // from 10 to 60 gives 50 / 0.5 = 100 fps.
  EXPECT_FLOAT_EQ(viewer.estimated_fps, static_cast<float>(viewer.frame_counter_base - returned) / 0.5f);
}

// Connecting to a slot whose source has left the list, to a viewer that does not exist, or to a
// slot that does not exist changes nothing. The existing receiver stays the only one.
TEST_F(EngineViewers, ASlotWhoseSourceIsNoLongerListedConnectsNothing) {
  TestSender a("Alpha"), b("Bravo");
  auto app = make_app();
  discover(*app);
  app->connect_viewer_internal_impl(0, 0, false, false);
  const auto before = app->viewers[0].media_key;
  // With Bravo erased, only Alpha is listed, so slot 1 names no listed source.
  app->sources.erase(app->sources.begin() + 1);  // Bravo left the list; its slot stays
  app->connect_viewer_internal_impl(0, 1, false, false);
  EXPECT_EQ(app->viewers[0].media_key, before);
  app->connect_viewer_internal_impl(9, 0, false, false);  // no such viewer
  app->connect_viewer_internal_impl(0, 7, false, false);  // no such slot
  EXPECT_EQ(receivers(*app), 1u);
}

// Without tally metadata, the source name decides the tally. "PGM" gives Program, and "prev" or
// "Preview" in any case gives Preview. A name with neither gives None.
TEST_F(EngineViewers, ANameThatSaysProgramOrPreviewStandsInForTheTally) {
  TestSender pgm("Cam 3 PGM"), prev("cam3-prev"), wall("Preview Wall"), plain("Cam 4");
  auto app = make_app();
  discover(*app);
  const std::pair<const char*, ndi::TallyState> cases[] = {{"Cam 3 PGM", ndi::TallyState::Program},
                                                             {"cam3-prev", ndi::TallyState::Preview},
                                                             {"Preview Wall", ndi::TallyState::Preview},
                                                             {"Cam 4", ndi::TallyState::None}};
  // Each case gets its own viewer, from 0 to 3, so the connections do not replace one another.
  std::size_t v = 0;
  for (const auto& [name, tally] : cases) {
    app->connect_viewer_internal_impl(v, *slot_of(*app, name), false, false);
    ASSERT_TRUE(app->viewers[v].tally) << name;
    EXPECT_EQ(app->viewers[v].tally->load(), tally) << name;
    ++v;
  }
}

// Receiver creation is made to fail and stderr is captured. The engine must write its failure line
// and make no receiver.
TEST_F(EngineViewers, AFailedAttachWritesALineAndLeavesTheViewerUnconnected) {
  TestSender a("Alpha");
  auto app = make_app();
  discover(*app);
  tc::set_create_fails(tc::Kind::Receiver, true);
  ::testing::internal::CaptureStderr();
  app->connect_viewer_internal_impl(1, 0, false, false);
  EXPECT_THAT(::testing::internal::GetCapturedStderr(), HasSubstr("Failed to connect viewer 1 to source\n"));
  EXPECT_EQ(app->viewers[1].source_index, 0u);
  // No media key is set when the attach fails, even though the source index reads 0.
  EXPECT_FALSE(app->viewers[1].media_key);
  EXPECT_EQ(receivers(*app), 0u);
}

// Clearing one of two viewers on the same source leaves the other as the single user. It also
// drops the audio output that pointed at the cleared viewer and clears its saved choice.
TEST_F(EngineViewers, ClearingAViewerReleasesItsReceiverAndForgetsItsSource) {
  TestSender a("Alpha");
  auto app = make_app();
  discover(*app);
  EXPECT_TRUE(app->assign_viewer_source(0, 0));
  EXPECT_TRUE(app->assign_viewer_source(1, 0));
  app->audio_output_viewer = 1;
  app->clear_viewer_source(1);
  EXPECT_EQ(app->viewers[0].shared_source->users.load(), 1u);
  EXPECT_FALSE(app->viewers[1].media_key || app->viewers[1].source_index);
  EXPECT_EQ(app->audio_output_viewer, std::nullopt);
  EXPECT_EQ(app->config.quadrant_sources.at(1), std::nullopt);
  // Clearing every viewer releases all receivers and saves the emptied choices to the database.
  app->clear_all_sources();
  EXPECT_EQ(receivers(*app), 0u);
  EXPECT_EQ(db().load_config().value().quadrant_sources.at(0), std::nullopt);
  // A viewer index past the end is ignored.
  app->clear_viewer_source(42);  // no such viewer: nothing
}

// The restore connects each saved source it can find and keeps retrying while some are missing. It
// gives up once 30 s have passed since it started.
TEST_F(EngineViewers, TheRestoreConnectsSavedSourcesAndGivesUpAfter30Seconds) {
  TestSender a("Alpha");
  {
    // Slot 0 is saved with a name no sender ever publishes, and slot 1 with Alpha. Both audio
    // sources are also set to Alpha.
    auto database = db();
    config::MultiviewerConfig cfg = config::MultiviewerConfig::load(database).value();
    ASSERT_TRUE(database.save_launchpad("Launchpad 1", "2x2",
                                        {std::string("Never Seen"), published_name("Alpha")}));
    cfg.audio_output_source = published_name("Alpha");
    cfg.audio_monitor_source = published_name("Alpha");
    ASSERT_TRUE(database.save_config(cfg));
  }
  auto app = make_app();
  // Before discovery there are no slots, so nothing is tried and no start time is taken.
  EXPECT_FALSE(app->run_viewer_restore()) << "no slot yet: no attempt";
  EXPECT_EQ(app->restore_started, std::nullopt);
  discover(*app);
  // After discovery, viewer 1 connects. The restore is still unfinished because viewer 0's source
  // is missing, but the start time is now set.
  EXPECT_FALSE(app->run_viewer_restore());
  EXPECT_TRUE(app->viewers[1].media_key);
  EXPECT_TRUE(app->restore_started);
  // After 29 s it keeps trying; at 30 s it returns true and marks the restore done.
  clock.advance(29s);
  EXPECT_FALSE(app->run_viewer_restore());
  clock.advance(1s);
  EXPECT_TRUE(app->run_viewer_restore());
  EXPECT_TRUE(app->sources_restored);
  EXPECT_FALSE(app->restore_pending);
  // The saved audio output source resolves to viewer 1, the viewer showing Alpha.
  EXPECT_EQ(app->audio_output_viewer, 1u);
  EXPECT_FALSE(app->run_viewer_restore()) << "done";
  // The configured monitor source resolves the same way, and a monitor is started for viewer 1.
  app->monitor_configured_source();
  EXPECT_EQ(app->monitored_viewer, 1u);
  EXPECT_TRUE(app->audio_monitor);
}

// Twenty saved sources under a 1x1 layout connect only the single viewer, so only one receiver is
// made.
TEST_F(EngineViewers, StoredSourcesBeyondTheViewersAreIgnored) {
  TestSender a("Alpha");
  {
    auto database = db();
    ASSERT_TRUE(config::MultiviewerConfig::load(database));
    std::vector<std::optional<std::string>> many(20, published_name("Alpha"));
    ASSERT_TRUE(database.save_launchpad("Launchpad 1", "1x1", many));
  }
  auto app = make_app();
  ASSERT_EQ(app->viewers.size(), 1u);
  discover(*app);
  EXPECT_TRUE(app->run_viewer_restore());
  EXPECT_EQ(receivers(*app), 1u);
  // A monitored index beyond the viewers starts no monitor.
  app->monitored_viewer = 7;  // as a stale stored index would give
  app->start_audio_monitor(7);
  EXPECT_FALSE(app->audio_monitor);
}

// A custom layout with a clock widget box placed first, then boxes numbered 1, 2, 2 and 40. All
// five boxes get viewers. Only the boxes numbered 1 and 2 give NDI viewer indices, 0 and 1.
TEST_F(EngineViewers, NdiViewerIndicesSkipRepeatsWidgetsAndNumbersBeyondTheViewers) {
  {
    auto database = db();
    config::MultiviewerConfig cfg = config::MultiviewerConfig::load(database).value();
    config::CustomLayout odd{"Odd", {}};
    for (std::uint64_t number : {1, 2, 2, 40}) odd.boxes.push_back(box(0, 0, 0.5f, 0.5f, number));
    config::ViewerBox clock_box = box(0.5f, 0.5f, 0.5f, 0.5f, 0);
    clock_box.viewer_type = config::ViewerType::Clock;
    odd.boxes.insert(odd.boxes.begin(), clock_box);
    ASSERT_TRUE(database.save_layout(odd));
    // The last active launchpad names a launchpad that was never saved.
    cfg.last_active_launchpad = "Gone";
    cfg.layout = config::MultiviewLayout::custom("Odd");
    ASSERT_TRUE(database.save_config(cfg));
  }
  auto app = make_app();
  EXPECT_EQ(app->viewers.size(), 5u) << "widget boxes get viewers too";
  EXPECT_EQ(app->ndi_viewer_indices_in_layout(), (std::vector<std::size_t>{0, 1}));
}

// Shrinking the layout to one box releases every receiver. Each capture thread ends and the audio
// taps are emptied. A later restore connects only the remaining viewer.
TEST_F(EngineViewers, AViewerGoingAwayReleasesItsReceiverAndTaps) {
  std::vector<std::unique_ptr<TestSender>> senders;
  for (const char* name : {"One", "Two", "Three", "Four"}) senders.push_back(std::make_unique<TestSender>(name));
  auto app = make_app();
  discover(*app);
  std::vector<std::shared_ptr<ndi::SharedMediaSource>> shown;
  for (std::size_t v = 0; v < 4; ++v) {
    EXPECT_TRUE(app->assign_viewer_source(v, v));
    shown.push_back(app->viewers[v].shared_source);
  }
  ASSERT_EQ(receivers(*app), 4u);
  app->change_layout("1x1");
  EXPECT_EQ(receivers(*app), 0u);
  for (const auto& receiver : shown) {
    EXPECT_TRUE(eventually([&] { return !receiver->capture_running.load(); })) << "capture thread ended";
    EXPECT_TRUE(receiver->audio_router->lock()->taps.empty());
  }
  discover(*app);
  app->run_viewer_restore();
  EXPECT_EQ(receivers(*app), 1u) << "one viewer, one receiver";
  EXPECT_EQ(app->viewers[0].shared_source->users.load(), 1u);

  // The test drops its own references first, so the engine holds the last one and destroying the
  // engine frees every receiver.
  shown.clear();
  app.reset();  // the engine going away releases the last one
  EXPECT_TRUE(eventually([] { return tc::live_instances(tc::Kind::Receiver) == 0; }));
}

// A PTZ command uses the addressed camera's own inversion if one is stored. Otherwise it uses the
// configured one, which here inverts tilt only.
TEST_F(EngineViewers, PtzCommandsTakeTheInversionOfTheAddressedCameraElseTheConfiguration) {
  TestSender a("CamA"), b("CamB");
  tc::set_ptz_supported(a.full_name(), true);
  tc::set_ptz_supported(b.full_name(), true);
  auto app = make_app();
  discover(*app);
  EXPECT_TRUE(app->assign_viewer_source(0, *slot_of(*app, "CamA")));
  EXPECT_TRUE(app->assign_viewer_source(1, *slot_of(*app, "CamB")));
  app->config.ptz_invert_tilt = true;
  // CamA's entry inverts pan, so a pan speed of 0.5 is sent as -0.5. CamB has no entry and falls
  // back to the config, so its tilt of 0.25 is sent as -0.25.
  app->ptz_inversion_by_source[a.full_name()] = PtzInversion{true, false, true};
  const ndi::PtzCommand move = ndi::ptz::PanTiltSpeed{0.5f, 0.25f};
  const struct {
    std::size_t viewer;
    PtzInversion inversion;
    std::string sent;
    std::string source;
  } cases[] = {
      {0, {true, false, true}, R"(<ptz_pan_tilt_speed pan_speed="-0.5" tilt_speed="0.25"/>)", a.full_name()},
      {1, {false, true, false}, R"(<ptz_pan_tilt_speed pan_speed="0.5" tilt_speed="-0.25"/>)", b.full_name()},
      {2, {false, true, false}, "", ""},  // no source: the configuration, nothing sent
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.viewer);
    EXPECT_EQ(app->ptz_inversion_for(c.viewer), c.inversion);
    app->send_ptz_command(c.viewer, move);
    // Viewer 2 has no source, so there is no command queue to check.
    if (!c.source.empty()) {
      EXPECT_THAT(tc::take_ptz_commands(c.source), ::testing::ElementsAre(c.sent));
    }
  }
  // Inverting a stop must still send 0, not a negative zero.
  app->send_ptz_command(0, ndi::ptz::PanTiltSpeed{0, 0});  // a stop stays 0 when inverted
  EXPECT_THAT(tc::take_ptz_commands(a.full_name()),
              ::testing::ElementsAre(R"(<ptz_pan_tilt_speed pan_speed="0" tilt_speed="0"/>)"));
  // A viewer outside the list gets the configured inversion, and its command goes nowhere.
  EXPECT_EQ(app->ptz_inversion_for(99), (PtzInversion{false, true, false}));
  app->send_ptz_command(99, move);  // outside the list: nothing
  EXPECT_TRUE(tc::take_ptz_commands(a.full_name()).empty());
  EXPECT_TRUE(tc::take_ptz_commands(b.full_name()).empty());
}

// A viewer whose own quality differs from an existing receiver's gets a new receiver made with its
// quality. The other user is queued to reconnect on the next frame, and the outputs are marked
// dirty.
TEST_F(EngineViewers, AViewerWithItsOwnQualityJoiningAReceiverMadeForOthersGetsItsQuality) {
  TestSender a("Alpha");
  auto app = make_app();
  discover(*app);
  const std::size_t slot = *slot_of(*app, "Alpha");
  app->connect_viewer_internal_impl(0, slot, true, false);
  ASSERT_EQ(made_with("Alpha"), NDIlib_recv_bandwidth_lowest);
  const auto old_receiver = app->viewers[0].shared_source;

  app->viewers[1].bandwidth_override = ndi::NdiBandwidth::Highest;
  app->connect_viewer_internal_impl(1, slot, false, false);
  ASSERT_TRUE(app->viewers[1].shared_source);
  EXPECT_NE(app->viewers[1].shared_source, old_receiver);
  EXPECT_EQ(made_with("Alpha"), NDIlib_recv_bandwidth_highest);
  EXPECT_EQ(app->viewers[1].bandwidth_in_use, ndi::NdiBandwidth::Highest);
  EXPECT_TRUE(app->outputs_dirty) << "the outputs let go of the old receiver";
  EXPECT_EQ(app->pending_connects, (std::vector<std::size_t>{0})) << "the other user comes back next frame";
  EXPECT_TRUE(eventually([&] { return !old_receiver->capture_running.load(); }));

  app->run_pending_connects();
  EXPECT_EQ(app->viewers[0].shared_source, app->viewers[1].shared_source);
  EXPECT_EQ(receivers(*app), 1u);
  // A viewer without a quality of its own shares the receiver as it is.
  const std::size_t made = tc::receivers_created().size();
  app->connect_viewer_internal_impl(2, slot, false, false);
  EXPECT_EQ(app->viewers[2].shared_source, app->viewers[1].shared_source);
  EXPECT_EQ(tc::receivers_created().size(), made);
}

// Changing the engine-wide bandwidth remakes receivers for viewers without an override. A viewer
// with its own quality keeps a receiver made with that quality.
TEST_F(EngineViewers, AnEngineWideBandwidthChangeMakesReceiversAgainButKeepsAViewersOwnQuality) {
  TestSender a("Alpha"), b("Bravo");
  auto app = make_app();
  discover(*app);
  const std::size_t alpha = *slot_of(*app, "Alpha");
  const std::size_t bravo = *slot_of(*app, "Bravo");
  // Viewer 0's override is Lowest, so Alpha's receiver, which viewer 2 shares, stays Lowest.
  app->viewers[0].bandwidth_override = ndi::NdiBandwidth::Lowest;
  app->connect_viewer_internal_impl(0, alpha, true, false);
  app->connect_viewer_internal_impl(2, alpha, true, false);
  app->connect_viewer_internal_impl(1, bravo, true, false);
  ASSERT_EQ(made_with("Bravo"), NDIlib_recv_bandwidth_lowest);

  config::MultiviewerConfig next = app->config;
  next.bandwidth_mode = config::NdiBandwidth::Highest;
  EXPECT_TRUE(app->change_preferences(next));
  EXPECT_EQ(app->bandwidth, ndi::NdiBandwidth::Highest);
  // The setting is stored as a JSON string, hence the quotes.
  EXPECT_EQ(db().get_setting("bandwidth_mode"), "\"Highest\"");
  // Two passes let the queued reconnects, the dirty outputs and the output bridges settle.
  for (int pass = 0; pass < 2; ++pass) {
    app->run_pending_connects();
    app->handle_outputs_dirty();
    app->update_launchpad_output_bridges(clock.now());
  }
  EXPECT_EQ(made_with("Bravo"), NDIlib_recv_bandwidth_highest);
  EXPECT_EQ(made_with("Alpha"), NDIlib_recv_bandwidth_lowest) << "the viewer's own quality decides its receiver";
  ASSERT_TRUE(app->viewers[0].shared_source);
  EXPECT_EQ(app->viewers[0].shared_source, app->viewers[2].shared_source);
  EXPECT_TRUE(app->viewers[1].media_key);
  EXPECT_EQ(receivers(*app), 2u);

  // Storing the same bandwidth again reconnects nothing.
  const std::size_t made = tc::receivers_created().size();
  // Saving preferences with an unchanged bandwidth queues no reconnect and makes no receiver.
  EXPECT_TRUE(app->change_preferences(app->config));
  EXPECT_TRUE(app->pending_connects.empty());
  EXPECT_EQ(tc::receivers_created().size(), made);
}

}  // namespace
}  // namespace ovrex::core::test
