// A viewer holds its saved source's receiver, found by name, or nothing: it follows the source
// when it comes back at another address (a restarted sender, a camera with a new network
// address), never keeps another source's, and tries a failed connection again. Through the real
// loopback runtime with the engine's clock stepped by hand.

#include <gmock/gmock.h>

#include "config/multiviewer_config.h"
#include "core/status_snapshots.h"
#include "engine_fixture.h"
#include "support/taken_port.h"

namespace ovrex::core::test {
namespace {

class ViewerSavedSource : public EngineTest {
 protected:
  // Viewer 0 is given the source published as `name` and shows a picture of it.
  void show_with_picture(MultiviewerApp& app, const std::string& name) {
    ASSERT_TRUE(app.assign_viewer_source(0, *slot_of(app, name)));
    ASSERT_TRUE(eventually([&] {
      app.pick_up_viewer_frames();
      return app.viewers[0].display_frame != nullptr;
    }));
  }
  // The URL under which the source published as `name` is listed now; empty when it is not.
  static std::string listed_url(const MultiviewerApp& app, const std::string& name) {
    for (const ndi::NdiSource& source : app.sources) {
      if (source.name == published_name(name)) return source.url;
    }
    return {};
  }
};

TEST_F(ViewerSavedSource, AViewerFollowsARestartedSenderToItsNewAddressAndKeepsEveryChoiceMadeForIt) {
  auto first = std::make_unique<TestSender>("Cam");
  auto app = make_app_with_launchpads({"Pad"});
  discover(*app);
  const std::size_t old_slot = *slot_of(*app, "Cam");
  const std::string old_url = listed_url(*app, "Cam");
  app->viewers[0].bandwidth_override = ndi::NdiBandwidth::Highest;
  ASSERT_TRUE(app->assign_viewer_source(0, old_slot));
  ASSERT_TRUE(app->choose_monitored_viewer(0));
  ASSERT_TRUE(app->choose_audio_output_viewer(0));
  app->run_frame_duties();
  ASSERT_EQ(receivers(*app), 1u) << "the active launchpad's program shares the viewer's receiver";
  ASSERT_TRUE(app->audio_monitor);
  const auto old_monitor = app->audio_monitor->stop;
  const auto stored_before = db().load_config().value().quadrant_sources;

  // The sender restarts: the new one publishes before the old one goes, so its address differs.
  TestSender second("Cam");
  first.reset();
  clock.advance(2s);
  app->run_frame_duties();  // the window's and the headless loop's one list of duties

  const std::string new_url = listed_url(*app, "Cam");
  ASSERT_FALSE(new_url.empty());
  ASSERT_NE(new_url, old_url);
  const MultiviewerViewer& viewer = app->viewers[0];
  EXPECT_NE(viewer.source_index, old_slot);
  EXPECT_EQ(viewer.source_index, slot_of(*app, "Cam")) << "bound to the slot listed now";
  EXPECT_EQ(viewer.media_key, "url::" + new_url);
  EXPECT_EQ(receivers(*app), 1u) << "the old receiver is let go; the program shares the new one";
  ASSERT_EQ(app->output_sources.size(), 1u);
  EXPECT_EQ(app->output_sources[0].key, "url::" + new_url);
  EXPECT_EQ(app->viewer_source_name(0), published_name("Cam"));
  // Nothing of the user's is changed or stored anew.
  EXPECT_EQ(app->config.quadrant_sources.at(0), published_name("Cam"));
  EXPECT_EQ(db().load_config().value().quadrant_sources, stored_before);
  EXPECT_EQ(viewer.bandwidth_override, ndi::NdiBandwidth::Highest);
  EXPECT_EQ(viewer.bandwidth_in_use, ndi::NdiBandwidth::Highest);
  EXPECT_EQ(app->audio_output_viewer, 0u);
  EXPECT_EQ(app->monitored_viewer, 0u);
  ASSERT_TRUE(app->audio_monitor);
  EXPECT_NE(app->audio_monitor->stop, old_monitor) << "the monitor plays the new receiver's audio";

  const std::size_t made = tc::receivers_created().size();
  clock.advance(2s);
  app->run_frame_duties();
  EXPECT_EQ(tc::receivers_created().size(), made) << "followed once";
}

TEST_F(ViewerSavedSource, AViewerMovingToItsSourcesNewAddressShowsNoPictureOfTheConnectionItLost) {
  auto first = std::make_unique<TestSender>("Cam");
  auto app = make_app();
  discover(*app);
  ASSERT_NO_FATAL_FAILURE(show_with_picture(*app, "Cam"));
  MultiviewerViewer& viewer = app->viewers[0];
  const ovrex::test::TakenLoopbackPort old_address(listed_url(*app, "Cam"));
  first.reset();
  // The receiver loses the camera; the picture shown is the last one of that connection.
  ASSERT_TRUE(eventually([&] {
    app->pick_up_viewer_frames();
    return viewer.connection_loss.seen > 0;
  }));
  ASSERT_NE(viewer.display_frame, nullptr);

  // The camera is back at another address and has sent nothing yet.
  TestSender second("Cam", std::nullopt, TestSender::Sends::Nothing);
  discover(*app);
  EXPECT_TRUE(app->keep_viewers_on_saved_sources());
  EXPECT_EQ(viewer.media_key, "url::" + listed_url(*app, "Cam"));
  EXPECT_EQ(viewer.display_frame, nullptr) << "nothing from before the loss is shown as the returned source's";
  app->pick_up_viewer_frames();
  EXPECT_EQ(viewer.display_frame, nullptr);
}

TEST_F(ViewerSavedSource, AViewerTheUserClearedOrGaveAnotherSourceMeanwhileStaysAsTheUserLeftIt) {
  auto first = std::make_unique<TestSender>("Cam");
  TestSender other("Other");
  auto app = make_app();
  discover(*app);
  for (std::size_t v = 0; v < 3; ++v) ASSERT_TRUE(app->assign_viewer_source(v, *slot_of(*app, "Cam")));
  const std::string old_url = listed_url(*app, "Cam");

  first.reset();  // the camera leaves the network
  discover(*app);
  EXPECT_FALSE(app->keep_viewers_on_saved_sources()) << "nothing to follow while it is away";
  ASSERT_TRUE(app->unassign_viewer_source(1));
  ASSERT_TRUE(app->assign_viewer_source(2, *slot_of(*app, "Other")));

  const ovrex::test::TakenLoopbackPort old_address(old_url);
  TestSender second("Cam");  // and comes back at another address
  discover(*app);
  ASSERT_NE(listed_url(*app, "Cam"), old_url);
  EXPECT_TRUE(app->keep_viewers_on_saved_sources());
  EXPECT_EQ(app->viewers[0].source_index, slot_of(*app, "Cam"));
  EXPECT_EQ(app->viewers[0].media_key, "url::" + listed_url(*app, "Cam"));
  EXPECT_FALSE(app->viewers[1].source_index || app->viewers[1].media_key) << "cleared stays cleared";
  EXPECT_EQ(app->config.quadrant_sources.at(1), std::nullopt);
  EXPECT_EQ(app->viewers[2].source_index, slot_of(*app, "Other")) << "the user's other source stays";
  EXPECT_EQ(app->viewers[2].media_key, "url::" + listed_url(*app, "Other"));
  EXPECT_EQ(app->config.quadrant_sources.at(2), published_name("Other"));
  EXPECT_EQ(receivers(*app), 2u);
}

TEST_F(ViewerSavedSource, AViewerWhoseSlotExpiredAndWasTakenFollowsItsSourceWhenItReturnsLate) {
  auto first = std::make_unique<TestSender>("Cam");
  TestSender other("Other");
  auto app = make_app();
  discover(*app);
  ASSERT_TRUE(app->assign_viewer_source(0, *slot_of(*app, "Cam")));
  ASSERT_EQ(app->viewers[0].source_index, 0u);

  first.reset();
  discover(*app);
  clock.advance(56s);
  discover(*app);  // 60 s unseen
  ASSERT_FALSE(app->source_slots.at(0)) << "the slot expired";
  TestSender later("Later");
  discover(*app);
  ASSERT_EQ(slot_of(*app, "Later"), 0u) << "a later source takes the expired slot";
  EXPECT_TRUE(app->keep_viewers_on_saved_sources()) << "the receiver of an address no slot keeps goes";
  EXPECT_EQ(app->viewers[0].source_index, std::nullopt) << "never bound to the later source's slot";
  EXPECT_EQ(app->viewers[0].media_key, std::nullopt);
  EXPECT_EQ(app->viewer_source_name(0), std::nullopt);
  EXPECT_FALSE(app->keep_viewers_on_saved_sources());

  TestSender second("Cam");
  app->run_frame_duties();  // the source list is read at most every 2 s
  EXPECT_EQ(app->viewers[0].source_index, std::nullopt);
  clock.advance(2s);
  app->run_frame_duties();
  EXPECT_EQ(app->viewers[0].source_index, slot_of(*app, "Cam"));
  EXPECT_EQ(app->viewers[0].source_index, 2u);
  EXPECT_EQ(app->viewers[0].media_key, "url::" + listed_url(*app, "Cam"));
  EXPECT_EQ(app->viewer_source_name(0), published_name("Cam"));
}

TEST_F(ViewerSavedSource, AReconnectionQueuedWhileAnotherSourceTakesTheSlotNeverReachesThatSource) {
  auto first = std::make_unique<TestSender>("Cam");
  auto app = make_app();
  discover(*app);
  ASSERT_TRUE(app->assign_viewer_source(0, *slot_of(*app, "Cam")));
  app->run_frame_duties();
  ASSERT_EQ(app->viewers[0].source_index, 0u);
  first.reset();  // the camera leaves the network; its slot waits 60 s for it
  discover(*app);
  clock.advance(56s);
  discover(*app);
  ASSERT_TRUE(app->source_slots.at(0)) << "still kept for the camera";

  // A change of the receive settings lets every viewer go, to be connected again next frame...
  app->reconnect_bound_viewers();
  ASSERT_EQ(app->pending_connects, (std::vector<std::size_t>{0}));
  // ...and before that frame the slot expires and a later source takes it.
  clock.advance(4s);
  discover(*app);
  ASSERT_FALSE(slot_of(*app, "Cam")) << "the slot expired";
  TestSender later("Later");
  tc::set_ptz_supported(later.full_name(), true);
  discover(*app);
  ASSERT_EQ(slot_of(*app, "Later"), 0u);
  std::vector<std::string> held;  // what viewer 0 held as each duty began, and at the end
  app->frame_duty_trace = [&](FrameDuty) { held.push_back(app->viewers[0].media_key.value_or("")); };
  app->run_frame_duties();
  held.push_back(app->viewers[0].media_key.value_or(""));
  app->frame_duty_trace = nullptr;

  for (const std::string& key : held) EXPECT_EQ(key, "") << "the viewer never holds the later source";
  EXPECT_TRUE(app->pending_connects.empty());
  EXPECT_EQ(app->viewers[0].source_index, std::nullopt);
  for (const auto& made : tc::receivers_created()) EXPECT_NE(made.source_name, later.full_name());
  EXPECT_FALSE(app->viewer_reaches_saved_source(0));
  app->send_ptz_command(0, ndi::ptz::Zoom{0.5f});
  EXPECT_TRUE(tc::take_ptz_commands(later.full_name()).empty());

  TestSender back("Cam");  // the camera returns: the viewer is connected to it once it is listed
  EXPECT_TRUE(eventually([&] {
    clock.advance(2s);
    app->run_frame_duties();
    return !listed_url(*app, "Cam").empty();
  }));
  EXPECT_EQ(app->viewers[0].media_key, "url::" + listed_url(*app, "Cam"));
  EXPECT_EQ(app->viewer_source_name(0), published_name("Cam"));
}

TEST_F(ViewerSavedSource, AQualityChangeReconnectsAViewerOnlyWhereItsSavedSourceIsListed) {
  auto cam = std::make_unique<TestSender>("Cam");
  TestSender other("Other");
  auto app = make_app();
  discover(*app);
  ASSERT_TRUE(app->assign_viewer_source(0, *slot_of(*app, "Cam")));
  const auto first_receiver = app->viewers[0].shared_source;

  // On its saved source: a fresh receiver with the viewer's own quality.
  app->viewers[0].bandwidth_override = ndi::NdiBandwidth::Highest;
  EXPECT_TRUE(app->reconnect_viewer(0, true));
  EXPECT_NE(app->viewers[0].shared_source, first_receiver);
  EXPECT_EQ(app->viewers[0].bandwidth_in_use, ndi::NdiBandwidth::Highest);

  // Bound to a slot that now carries another source (as a stale binding would be): the rule lets
  // it go rather than connecting that slot.
  app->viewers[0].source_index = slot_of(*app, "Other");
  EXPECT_TRUE(app->reconnect_viewer(0, true));
  EXPECT_EQ(app->viewers[0].media_key, "url::" + listed_url(*app, "Cam")) << "on the saved source's own slot";
  EXPECT_EQ(app->viewers[0].source_index, slot_of(*app, "Cam"));

  // Its source gone: nothing is connected.
  cam.reset();
  clock.advance(61s);
  discover(*app);
  ASSERT_FALSE(slot_of(*app, "Cam"));
  EXPECT_FALSE(app->reconnect_viewer(0, true));
  EXPECT_EQ(app->viewers[0].media_key, std::nullopt);
  EXPECT_EQ(app->viewers[0].source_index, std::nullopt);
}

TEST_F(ViewerSavedSource, AViewerKeepsItsTransportUntilAReconnectionTakesThePreferredOne) {
  auto app = make_app();
  // One camera under one name over two transports; the HX one is told by the mark in its address.
  const std::string name = published_name("Cam");
  const std::string full = "127.0.0.1:9";
  const std::string hx = "ndi-hx2://127.0.0.1:9";
  app->sources = {ndi::NdiSource{name, full}, ndi::NdiSource{name, hx}};
  app->source_slots = {SourceSlot{full, name, clock.now(), true}, SourceSlot{hx, name, clock.now(), true}};
  app->config.quadrant_sources = {name};
  ASSERT_TRUE(app->keep_viewers_on_saved_sources());
  ASSERT_EQ(app->viewers[0].media_key, "url::" + full);

  app->transport_preference = TransportPreference::Hx;
  EXPECT_FALSE(app->keep_viewers_on_saved_sources()) << "a preference changed meanwhile moves nothing by itself";
  EXPECT_EQ(app->viewers[0].media_key, "url::" + full);

  app->reconnect_bound_viewers();  // what closing the preferences after the change does
  app->run_pending_connects();
  EXPECT_EQ(app->viewers[0].media_key, "url::" + hx) << "the reconnection takes the preferred transport";
  EXPECT_FALSE(app->keep_viewers_on_saved_sources());
  EXPECT_EQ(app->viewers[0].media_key, "url::" + hx);
}

constexpr const char* kProgram = R"(<ndi_tally_echo on_program="true" on_preview="false"/>)";

TEST_F(ViewerSavedSource, AViewerWhoseSourceIsGoneShowsAndSteersNothingOfTheSourceAnotherLaunchpadGaveIt) {
  auto cam_a = std::make_unique<TestSender>("Cam A");
  TestSender cam_c("Cam C");
  cam_c.announce(kProgram);
  tc::set_ptz_supported(cam_c.full_name(), true);
  auto app = make_app_with_launchpads({"One", "Two"});
  discover(*app);
  app->run_frame_duties();
  ASSERT_TRUE(app->assign_viewer_source(0, *slot_of(*app, "Cam A")));
  ASSERT_TRUE(app->select_launchpad_by_index(1));
  ASSERT_TRUE(app->assign_viewer_source(0, *slot_of(*app, "Cam C")));
  ASSERT_TRUE(app->select_launchpad_by_index(0));
  ASSERT_EQ(app->viewers[0].media_key, "url::" + listed_url(*app, "Cam A"));
  const std::size_t slot_a = *slot_of(*app, "Cam A");

  cam_a.reset();  // Cam A leaves the network; its slot is kept for it
  clock.advance(6s);
  discover(*app);
  app->run_frame_duties();
  ASSERT_TRUE(app->select_launchpad_by_index(1));
  ASSERT_EQ(app->viewers[0].media_key, "url::" + listed_url(*app, "Cam C"));
  ASSERT_TRUE(eventually([&] {
    app->pick_up_viewer_frames();
    return viewer_snapshot(*app, 0).tally == "program" && app->viewers[0].frame_info.has_value();
  }));

  ASSERT_TRUE(app->select_launchpad_by_index(0));
  // At once, before any frame: the viewer lets go of Cam C and waits on Cam A's slot.
  const auto expect_nothing_of_cam_c = [&](const char* when) {
    SCOPED_TRACE(when);
    const MultiviewerViewer& viewer = app->viewers[0];
    EXPECT_EQ(viewer.media_key, std::nullopt);
    EXPECT_EQ(viewer.shared_source, nullptr);
    EXPECT_EQ(viewer.display_frame, nullptr);
    EXPECT_EQ(viewer.frame_info, std::nullopt);
    EXPECT_EQ(viewer.source_index, slot_a);
    const ViewerSnapshot record = viewer_snapshot(*app, 0);
    EXPECT_EQ(record.source, published_name("Cam A"));
    EXPECT_FALSE(record.connected);
    EXPECT_EQ(record.tally, "none");
    EXPECT_EQ(record.resolution, std::nullopt);
    EXPECT_EQ(record.estimated_fps, 0.0f);
    EXPECT_FALSE(app->viewer_reaches_saved_source(0));
    app->send_ptz_command(0, ndi::ptz::Zoom{0.5f});
    EXPECT_TRUE(tc::take_ptz_commands(cam_c.full_name()).empty()) << "the camera on air is never moved";
  };
  expect_nothing_of_cam_c("right after the switch");
  for (int frame = 0; frame < 5; ++frame) {
    clock.advance(500ms);
    app->run_frame_duties();
  }
  expect_nothing_of_cam_c("frames later");

  TestSender back("Cam A");  // Cam A returns: the viewer connects to it
  clock.advance(2s);
  app->run_frame_duties();
  EXPECT_EQ(app->viewers[0].media_key, "url::" + listed_url(*app, "Cam A"));
  EXPECT_TRUE(app->viewer_reaches_saved_source(0));
  EXPECT_EQ(app->config.quadrant_sources.at(0), published_name("Cam A")) << "nothing stored anew";
}

TEST_F(ViewerSavedSource, AViewerWhoseSlotAnotherSourceTookSteersNothing) {
  auto first = std::make_unique<TestSender>("Cam");
  auto app = make_app();
  discover(*app);
  ASSERT_TRUE(app->assign_viewer_source(0, *slot_of(*app, "Cam")));
  first.reset();
  discover(*app);
  clock.advance(58s);
  discover(*app);  // 60 s unseen: the slot expires
  TestSender later("Later");
  tc::set_ptz_supported(later.full_name(), true);
  discover(*app);
  ASSERT_EQ(slot_of(*app, "Later"), 0u);
  app->run_frame_duties();
  EXPECT_FALSE(app->viewer_reaches_saved_source(0));
  app->send_ptz_command(0, ndi::ptz::Zoom{0.5f});
  EXPECT_TRUE(tc::take_ptz_commands(later.full_name()).empty());
  EXPECT_EQ(receivers(*app), 0u) << "nothing is held for an address no slot keeps";
}

TEST_F(ViewerSavedSource, AFollowWhoseReceiverCannotBeMadeIsTriedAgainEveryTwoSecondsAndCachesNothing) {
  auto first = std::make_unique<TestSender>("Cam");
  auto app = make_app();
  discover(*app);
  ASSERT_NO_FATAL_FAILURE(show_with_picture(*app, "Cam"));
  const ovrex::test::TakenLoopbackPort old_address(listed_url(*app, "Cam"));
  first.reset();
  TestSender second("Cam");
  tc::set_create_fails(tc::Kind::Receiver, true);
  ::testing::internal::CaptureStderr();
  discover(*app);
  app->run_frame_duties();
  const std::string key = "url::" + listed_url(*app, "Cam");
  const MultiviewerViewer& viewer = app->viewers[0];
  EXPECT_EQ(viewer.source_index, slot_of(*app, "Cam"));
  EXPECT_EQ(viewer.media_key, std::nullopt);
  EXPECT_EQ(viewer.display_frame, nullptr);
  EXPECT_EQ(app->media_engine.cached_frame(key), std::nullopt) << "no picture kept under a key no receiver uses";

  // Receivers can be made again half a second later; the viewer's next try comes 2 s after the
  // failed one, at a steady pace.
  clock.advance(500ms);
  app->run_frame_duties();
  tc::set_create_fails(tc::Kind::Receiver, false);
  for (int frame = 0; frame < 2; ++frame) {
    clock.advance(500ms);
    app->run_frame_duties();
    EXPECT_EQ(viewer.media_key, std::nullopt) << "not tried again within 2 s";
  }
  clock.advance(500ms);
  app->run_frame_duties();
  EXPECT_EQ(viewer.media_key, key) << "tried again after 2 s";
  EXPECT_TRUE(app->viewer_reaches_saved_source(0));
  const std::string log = ::testing::internal::GetCapturedStderr();
  const std::string line = "Failed to connect viewer 0 to source\n";
  ASSERT_NE(log.find(line), std::string::npos);
  EXPECT_EQ(log.find(line), log.rfind(line)) << "one line for the run of failures";
}

TEST_F(ViewerSavedSource, AViewerMovingToItsSourcesNewAddressKeepsWhatTheSourceSentSinceItCameBack) {
  auto first = std::make_unique<TestSender>("Cam");
  auto app = make_app();
  discover(*app);
  ASSERT_NO_FATAL_FAILURE(show_with_picture(*app, "Cam"));  // the receiver is connected to it
  MultiviewerViewer& viewer = app->viewers[0];
  const ndi::SharedVideoFrame before_loss = viewer.display_frame;
  const ovrex::test::TakenLoopbackPort old_address(listed_url(*app, "Cam"));
  first.reset();
  // The receiver loses the camera (and, as the pickup sees, everything it had of it)...
  ASSERT_TRUE(eventually([&] {
    app->pick_up_viewer_frames();
    return viewer.connection_loss.seen > 0;
  }));
  // ...which comes back at another address on program. The old receiver finds it there by name
  // and hears its tally, picture facts and frames before the new address is listed.
  TestSender second("Cam");
  second.announce(kProgram);
  ASSERT_TRUE(eventually([&] {
    app->pick_up_viewer_frames();
    clock.advance(100ms);
    return viewer.tally->load() == ndi::TallyState::Program && viewer.frame_info.has_value() &&
           viewer.estimated_fps > 0.0f && viewer.display_frame != before_loss;
  }));
  const ndi::VideoFrameMeta info = *viewer.frame_info;
  const float fps = viewer.estimated_fps;

  discover(*app);
  ASSERT_TRUE(app->keep_viewers_on_saved_sources());
  ASSERT_EQ(viewer.media_key, "url::" + listed_url(*app, "Cam"));
  EXPECT_EQ(viewer_snapshot(*app, 0).tally, "program") << "the tally does not drop at the move";
  EXPECT_EQ(viewer.frame_info, info);
  EXPECT_EQ(viewer.estimated_fps, fps);
  // The picture the source sent since it came back (or, already, the new receiver's own).
  EXPECT_NE(viewer.display_frame, nullptr);
  EXPECT_NE(viewer.display_frame, before_loss);
  // The new receiver's own facts take over as they arrive; the rate is then its own.
  const std::uint64_t base = viewer.frame_counter_base;
  ASSERT_TRUE(eventually([&] { return viewer.frame_counter->load() >= base + 3; }));
  clock.advance(500ms);
  app->pick_up_viewer_frames();
  EXPECT_FALSE(viewer.fps_carried);
  EXPECT_EQ(viewer_snapshot(*app, 0).tally, "program");
}

TEST_F(ViewerSavedSource, TheMetersFallWhenTheConnectionToTheSourceIsLost) {
  auto camera = std::make_unique<TestSender>("Cam", TestSender::Audio{2, 48000, 0.5f});
  auto app = make_app();
  discover(*app);
  ASSERT_TRUE(app->assign_viewer_source(0, *slot_of(*app, "Cam")));
  MultiviewerViewer& viewer = app->viewers[0];
  const auto loudest = [&] {
    const audio::AudioVisualizerState copy = *viewer.meters->lock();
    float top = 0.0f;
    for (float level : copy.levels) top = std::max(top, level);
    for (float peak : copy.peaks) top = std::max(top, peak);
    return top;
  };
  ASSERT_TRUE(eventually([&] {
    app->pick_up_viewer_frames();
    return loudest() > 0.1f;
  }));
  camera.reset();
  EXPECT_TRUE(eventually([&] {
    app->pick_up_viewer_frames();
    return viewer.connection_loss.seen > 0;
  }));
  EXPECT_EQ(loudest(), 0.0f) << "no level of the lost connection stays lit";
  EXPECT_TRUE(viewer.media_key) << "the receiver waits for the source to return";
}

}  // namespace
}  // namespace ovrex::core::test
