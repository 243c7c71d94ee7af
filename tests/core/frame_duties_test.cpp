// The engine's one list of frame duties: every duty once per frame in the listed order with the
// front end's hooks at their places, the audio monitoring that follows the monitored viewer, the
// joining of ended monitors and the reconnects the receivers ask for.

#include <set>
#include <string>
#include <vector>

#include "engine_fixture.h"

namespace ovrex::core {
namespace {

using test::EngineTest;
using test::TestSender;

class FrameDuties : public EngineTest {};

TEST_F(FrameDuties, AFrameRunsEveryDutyOnceInTheListedOrderWithTheHooksAtTheirPlaces) {
  auto app = make_app();
  std::vector<std::string> steps;
  app->frame_duty_trace = [&](FrameDuty duty) { steps.emplace_back(frame_duty_name(duty)); };
  FrameDutyHooks hooks;
  hooks.before_discovery = [&] { steps.emplace_back("front end input"); };
  hooks.pick_up_frames = [&] { steps.emplace_back("front end pickup"); };
  app->run_frame_duties(hooks);

  std::vector<std::string> expected;
  for (const FrameDuty duty : kFrameDuties) {
    if (duty == FrameDuty::SourceDiscovery) expected.emplace_back("front end input");
    expected.emplace_back(frame_duty_name(duty));
    if (duty == FrameDuty::FramePickup) expected.emplace_back("front end pickup");
  }
  EXPECT_EQ(steps, expected);
  EXPECT_EQ(std::set<FrameDuty>(kFrameDuties.begin(), kFrameDuties.end()).size(), kFrameDuties.size())
      << "each duty is listed once";
  EXPECT_EQ(expected.front(), "reap designer child");
  EXPECT_EQ(expected.back(), "output bridges");
}

TEST_F(FrameDuties, TheMonitorFollowsTheMonitoredViewerStopsUnderTheOverviewAndEndedOnesAreJoined) {
  auto app = make_app();
  app->launchpad_overview_open = false;
  app->run_frame_duties();
  EXPECT_FALSE(app->audio_monitor) << "nothing monitored";

  app->monitored_viewer = 1;
  app->run_frame_duties();
  ASSERT_TRUE(app->audio_monitor) << "the monitored viewer's monitor runs";

  app->launchpad_overview_open = true;
  app->run_frame_duties();
  EXPECT_FALSE(app->audio_monitor) << "the overview pauses the monitoring";
  EXPECT_FALSE(app->audio_chain.has_stream());
  EXPECT_FALSE(app->audio_chain.start_pending());

  app->launchpad_overview_open = false;
  app->run_frame_duties();
  EXPECT_TRUE(app->audio_monitor) << "and it goes on when the overview closes";

  app->monitored_viewer.reset();
  app->run_frame_duties();
  EXPECT_FALSE(app->audio_monitor);
  ASSERT_FALSE(app->retired_monitors.empty());
  // Each stopped monitor's thread is joined by the first frame after it ended.
  EXPECT_TRUE(test::eventually([&] {
    app->run_frame_duties();
    return app->retired_monitors.empty();
  }));
}

TEST_F(FrameDuties, ARequestedMonitorRestartIsServedByTheNextFrame) {
  auto app = make_app();
  app->launchpad_overview_open = false;
  app->monitored_viewer = 0;
  app->run_frame_duties();
  ASSERT_TRUE(app->audio_monitor);
  const auto first = app->audio_monitor->stop;
  app->audio_monitor_restart = true;
  app->run_frame_duties();
  EXPECT_FALSE(app->audio_monitor_restart);
  ASSERT_TRUE(app->audio_monitor);
  EXPECT_NE(app->audio_monitor->stop, first) << "a new monitor";
  EXPECT_TRUE(first->load()) << "the old one was told to stop";
}

TEST_F(FrameDuties, AReconnectRequestIsTakenAndTheViewerConnectedAgainAsTheUsersChoice) {
  TestSender alpha("Alpha");
  auto app = make_app();
  discover(*app);
  ASSERT_TRUE(app->assign_viewer_source(0, *slot_of(*app, "Alpha")));
  MultiviewerViewer& viewer = app->viewers[0];
  ASSERT_TRUE(viewer.reconnect_requested);
  {
    // The stored choice is taken away behind the engine's back: the connection writes it again.
    auto database = db();
    config::MultiviewerConfig stored = database.load_config().value();
    stored.quadrant_sources.at(0).reset();
    ASSERT_TRUE(database.save_config(stored));
  }

  viewer.reconnect_requested->store(true);
  app->run_frame_duties();
  EXPECT_FALSE(viewer.reconnect_requested->load()) << "the request is taken";
  EXPECT_TRUE(viewer.media_key.has_value());
  EXPECT_EQ(app->config.quadrant_sources[0], alpha.full_name());
  EXPECT_EQ(db().load_config().value().quadrant_sources.at(0), alpha.full_name())
      << "connected again, as the user's choice";
}

}  // namespace
}  // namespace ovrex::core
