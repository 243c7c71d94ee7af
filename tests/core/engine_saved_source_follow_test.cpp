// A viewer follows its saved source by name when the source comes back at another address (a
// restarted sender, a camera with a new network address), through the real loopback runtime with
// the engine's clock stepped by hand.

#include <gmock/gmock.h>

#include "config/multiviewer_config.h"
#include "engine_fixture.h"
#include "support/taken_port.h"

namespace ovrex::core::test {
namespace {

// Adds one lookup to the engine fixture, used to tell a source's address before a sender restarts
// from its address after.
class SavedSourceFollow : public EngineTest {
 protected:
  // The URL under which the source published as `name` is listed now; empty when it is not.
  static std::string listed_url(const MultiviewerApp& app, const std::string& name) {
    // The name is matched as published_name(name), the full name the source is listed under, so a
    // bare name such as "Cam" finds its listing; the first match is returned.
    for (const ndi::NdiSource& source : app.sources) {
      if (source.name == published_name(name)) return source.url;
    }
    return {};
  }
};

TEST_F(SavedSourceFollow, AViewerFollowsARestartedSenderToItsNewAddressAndKeepsEveryChoiceMadeForIt) {
  auto first = std::make_unique<TestSender>("Cam");
  auto app = make_app_with_launchpads({"Pad"});
  discover(*app);
  // The slot and URL are read before the restart so that later checks can show the viewer moved to
  // a different slot and address.
  const std::size_t old_slot = *slot_of(*app, "Cam");
  const std::string old_url = listed_url(*app, "Cam");
  // Bandwidth, monitoring and audio output are chosen before the restart so that each can be
  // checked to survive the follow unchanged.
  app->viewers[0].bandwidth_override = ndi::NdiBandwidth::Highest;
  ASSERT_TRUE(app->assign_viewer_source(0, old_slot));
  ASSERT_TRUE(app->choose_monitored_viewer(0));
  ASSERT_TRUE(app->choose_audio_output_viewer(0));
  app->run_frame_duties();
  ASSERT_EQ(receivers(*app), 1u) << "the active launchpad's program shares the viewer's receiver";
  ASSERT_TRUE(app->audio_monitor);
  // The monitor's stop handle stands for its current audio; a different handle after the follow
  // shows the monitor now plays the new receiver.
  const auto old_monitor = app->audio_monitor->stop;
  // The stored quadrant sources are read from the database now, so the test can prove the follow
  // writes nothing back.
  const auto stored_before = db().load_config().value().quadrant_sources;

  // The sender restarts: the new one publishes before the old one goes, so its address differs.
  TestSender second("Cam");
  first.reset();
  // Two seconds on the clock let this pass of duties read the source list again, which it does at
  // most every 2 s.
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

  // Another 2 s pass must make no receiver, because the viewer already points at the listed URL
  // and there is nothing left to follow.
  const std::size_t made = tc::receivers_created().size();
  clock.advance(2s);
  app->run_frame_duties();
  EXPECT_EQ(tc::receivers_created().size(), made) << "followed once";
}

TEST_F(SavedSourceFollow, TheViewerShowsItsLastPictureUntilTheNewAddressSendsOne) {
  auto first = std::make_unique<TestSender>("Cam");
  auto app = make_app();
  discover(*app);
  ASSERT_TRUE(app->assign_viewer_source(0, *slot_of(*app, "Cam")));
  ASSERT_TRUE(eventually([&] {
    app->pick_up_viewer_frames();
    return app->viewers[0].display_frame != nullptr;
  }));
  const ndi::SharedVideoFrame last = app->viewers[0].display_frame;

  // This sender sends nothing, so no new frame can replace the picture captured above.
  TestSender second("Cam", std::nullopt, TestSender::Sends::Nothing);
  first.reset();
  discover(*app);
  // Called directly rather than through the frame duties; it returns true when it moved a viewer
  // to its source's new address.
  EXPECT_TRUE(app->follow_saved_sources());
  EXPECT_EQ(app->viewers[0].media_key, "url::" + listed_url(*app, "Cam"));
  EXPECT_EQ(app->viewers[0].display_frame, last);
  app->pick_up_viewer_frames();
  EXPECT_EQ(app->viewers[0].display_frame, last);
}

TEST_F(SavedSourceFollow, AViewerTheUserClearedOrGaveAnotherSourceMeanwhileStaysAsTheUserLeftIt) {
  auto first = std::make_unique<TestSender>("Cam");
  TestSender other("Other");
  auto app = make_app();
  discover(*app);
  for (std::size_t v = 0; v < 3; ++v) ASSERT_TRUE(app->assign_viewer_source(v, *slot_of(*app, "Cam")));
  const std::string old_url = listed_url(*app, "Cam");

  first.reset();  // the camera leaves the network
  discover(*app);
  // While no source of that name is listed, nothing moves and the call returns false.
  EXPECT_FALSE(app->follow_saved_sources()) << "nothing to follow while it is away";
  ASSERT_TRUE(app->unassign_viewer_source(1));
  ASSERT_TRUE(app->assign_viewer_source(2, *slot_of(*app, "Other")));

  // Holds the old address while the second sender starts, so that sender publishes elsewhere, as
  // the next assertion requires.
  const ovrex::test::TakenLoopbackPort old_address(old_url);
  TestSender second("Cam");  // and comes back at another address
  discover(*app);
  ASSERT_NE(listed_url(*app, "Cam"), old_url);
  EXPECT_TRUE(app->follow_saved_sources());
  EXPECT_EQ(app->viewers[0].source_index, slot_of(*app, "Cam"));
  EXPECT_EQ(app->viewers[0].media_key, "url::" + listed_url(*app, "Cam"));
  EXPECT_FALSE(app->viewers[1].source_index || app->viewers[1].media_key) << "cleared stays cleared";
  EXPECT_EQ(app->config.quadrant_sources.at(1), std::nullopt);
  EXPECT_EQ(app->viewers[2].source_index, slot_of(*app, "Other")) << "the user's other source stays";
  EXPECT_EQ(app->viewers[2].media_key, "url::" + listed_url(*app, "Other"));
  EXPECT_EQ(app->config.quadrant_sources.at(2), published_name("Other"));
  // Viewer 0 holds a receiver on Cam's new address and viewer 2 holds one on Other; viewer 1 holds
  // none.
  EXPECT_EQ(receivers(*app), 2u);
}

TEST_F(SavedSourceFollow, AViewerWhoseSlotExpiredAndWasTakenFollowsItsSourceWhenItReturnsLate) {
  auto first = std::make_unique<TestSender>("Cam");
  TestSender other("Other");
  auto app = make_app();
  discover(*app);
  ASSERT_TRUE(app->assign_viewer_source(0, *slot_of(*app, "Cam")));
  ASSERT_EQ(app->viewers[0].source_index, 0u);

  first.reset();
  discover(*app);
  clock.advance(56s);
  // From here the slot counts as expired, and a source found afterwards may reuse its index.
  discover(*app);  // 60 s unseen
  ASSERT_FALSE(app->source_slots.at(0)) << "the slot expired";
  TestSender later("Later");
  discover(*app);
  // Slot 0 now lists Later, so viewer 0's index still reads 0 while Cam is absent, and there is
  // nothing to follow.
  ASSERT_EQ(slot_of(*app, "Later"), 0u) << "a later source takes the expired slot";
  EXPECT_FALSE(app->follow_saved_sources());

  TestSender second("Cam");
  // Less than 2 s has passed since the last read, so the returning Cam is not listed yet and
  // viewer 0 stays on slot 0.
  app->run_frame_duties();  // the source list is read at most every 2 s
  EXPECT_EQ(app->viewers[0].source_index, 0u);
  clock.advance(2s);
  app->run_frame_duties();
  EXPECT_EQ(app->viewers[0].source_index, slot_of(*app, "Cam"));
  // Later holds slot 0 and Other slot 1, so the returning Cam is listed in slot 2.
  EXPECT_EQ(app->viewers[0].source_index, 2u);
  EXPECT_EQ(app->viewers[0].media_key, "url::" + listed_url(*app, "Cam"));
  EXPECT_EQ(app->viewer_source_name(0), published_name("Cam"));
}

}  // namespace
}  // namespace ovrex::core::test
