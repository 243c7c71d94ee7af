// The audio monitor driven by the engine, with the scripted audio device facility.

#include <gmock/gmock.h>

#include "engine_fixture.h"
#include "support/thread_names.h"

namespace ovrex::core::test {
namespace {

using ovrex::test::thread_names;

// Drains whatever the engine's output chain currently holds, using the same size-then-trim read as
// the queue tests.
class EngineAudio : public EngineTest {
 protected:
  std::vector<float> take_output(MultiviewerApp& app) {
    std::vector<float> out(app.audio_chain.queue().size());
    out.resize(app.audio_chain.queue().try_pop_up_to(out));
    return out;
  }
};

TEST_F(EngineAudio, TheMonitoredViewersStereoSourcePlaysThroughTheOutputChain) {
  TestSender a("Alpha", TestSender::Audio{2, 48000, 0.25f});
  auto app = make_app();
  // ensure_stream is called on each poll until a stream exists, because the first call may not
  // have one yet.
  ASSERT_TRUE(eventually([&] {
    (void)app->audio_chain.ensure_stream();
    return app->audio_chain.has_stream();
  }));
  discover(*app);
  EXPECT_TRUE(app->assign_viewer_source(0, 0));
  // Monitoring starts only after the viewer reports two channels, so the monitor mixes the
  // sender's stereo pair.
  ASSERT_TRUE(eventually([&] { return app->viewers[0].audio_channels->load() == 2; }));
  app->monitored_viewer = 0;
  app->start_audio_monitor(0);
  ASSERT_TRUE(app->audio_monitor);
  EXPECT_TRUE(eventually([] {
    // "audio-monitor" is 13 bytes, within the 15 the system allows for a thread name.
    const auto names = thread_names();
    return std::find(names.begin(), names.end(), "audio-monitor") != names.end();
  })) << "the thread's name fits the system's 15 bytes";
  ASSERT_TRUE(eventually([&] { return app->audio_chain.queue().size() >= 200; }));
  const std::vector<float> out = take_output(*app);
  // Every frame that reaches the output carries the sender's left 0.25 and right 0.5.
  for (std::size_t i = 0; i + 1 < out.size(); i += 2) {
    ASSERT_FLOAT_EQ(out[i], 0.25f);
    ASSERT_FLOAT_EQ(out[i + 1], 0.5f);
  }

  // Clearing the monitored viewer stops the monitor and silences the output at once.
  app->clear_viewer_source(0);
  // The monitor is moved to retired_monitors rather than joined here. It leaves that list only
  // after reap_finished_monitors sees its thread has ended.
  EXPECT_FALSE(app->audio_monitor);
  EXPECT_EQ(app->monitored_viewer, std::nullopt);
  EXPECT_EQ(app->audio_chain.queue().size(), 0u);
  EXPECT_EQ(app->retired_monitors.size(), 1u);
  EXPECT_TRUE(eventually([&] {
    app->reap_finished_monitors();
    return app->retired_monitors.empty();
  }));
}

// Starting a monitor sets the output chain's rate to the viewer's rate; a rate of 0 leaves the
// output with no rate.
TEST_F(EngineAudio, TheMonitorAsksTheOutputForTheSourcesRate) {
  auto app = make_app();
  app->viewers[1].audio_sample_rate->store(44100);
  app->start_audio_monitor(1);
  EXPECT_EQ(app->audio_chain.sample_rate(), 44100u);
  app->viewers[2].audio_sample_rate->store(0);
  app->start_audio_monitor(2);
  EXPECT_EQ(app->audio_chain.sample_rate(), std::nullopt);
  EXPECT_EQ(app->retired_monitors.size(), 1u) << "starting again stops the previous monitor";
}

// Only viewer 0 is monitored. A change to viewer 2's mask, or to pair 7 of viewer 0 (beyond the
// four active pairs), leaves monitor_pair_mask the same and asks for no restart. Clearing pair 2
// of viewer 0 asks for one, and apply_audio_monitor_restart takes on the new mask.
TEST_F(EngineAudio, OnlyAMaskChangeOfTheMonitoredViewerAsksForARestart) {
  auto app = make_app();
  app->ensure_stereo_pair_capacity();
  ASSERT_EQ(app->stereo_pair_masks["Launchpad 1"].size(), 4u);
  app->monitored_viewer = 0;
  app->start_audio_monitor(0);
  StereoPairMask four_pairs = kAllStereoPairs;
  for (std::size_t k = 4; k < 8; ++k) four_pairs[k] = false;
  EXPECT_EQ(app->monitor_pair_mask, four_pairs) << "16-channel audio is off: pairs 5 to 8 are never used";

  app->stereo_pair_masks["Launchpad 1"][2][0] = false;
  app->sync_stereo_pairs();
  EXPECT_FALSE(app->audio_monitor_restart);
  app->stereo_pair_masks["Launchpad 1"][0][6] = false;  // beyond the four pairs: same mask
  app->sync_stereo_pairs();
  EXPECT_FALSE(app->audio_monitor_restart);
  app->stereo_pair_masks["Launchpad 1"][0][1] = false;
  app->sync_stereo_pairs();
  EXPECT_TRUE(app->audio_monitor_restart);
  app->apply_audio_monitor_restart();
  EXPECT_FALSE(app->monitor_pair_mask[1]);

  // With 16-channel audio on, all eight pairs count, so viewer 3's untouched mask is
  // kAllStereoPairs.
  app->config.enable_16ch_audio = true;
  EXPECT_EQ(app->viewer_stereo_pair_mask(3), kAllStereoPairs);
  EXPECT_EQ(app->viewer_stereo_pair_mask(99), kAllStereoPairs) << "a viewer without a mask uses all pairs";
}

}  // namespace
}  // namespace ovrex::core::test
