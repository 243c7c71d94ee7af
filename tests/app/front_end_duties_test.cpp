// Both front ends run the engine's one list of frame duties: a headless tick and a window frame
// each run every duty once in the listed order, and the duties with an effect a user meets (ended
// monitors joined, the monitored viewer's monitor, a requested restart, a receiver's reconnect)
// act in both.

#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "../core/engine_fixture.h"
#include "app/headless.h"
#include "support/null_gui.h"
#include "web/web_test_support.h"
#include "window/multiviewer_window.h"

namespace ovrex::app {
namespace {

using core::test::TestSender;

enum class FrontEnd { Headless, Window };

std::string front_end_name(const ::testing::TestParamInfo<FrontEnd>& info) {
  return info.param == FrontEnd::Headless ? "Headless" : "Window";
}
void PrintTo(FrontEnd front_end, std::ostream* os) { *os << (front_end == FrontEnd::Headless ? "headless" : "window"); }

class FrontEndDuties : public core::test::EngineTest, public ::testing::WithParamInterface<FrontEnd> {
 protected:
  // The front end around a new engine; `app` is that engine.
  void open() {
    if (GetParam() == FrontEnd::Window) {
      gui = std::make_unique<test::NullGui>(1280, 720);
      window = window::MultiviewerWindow::wrap(make_app());
      app = window->engine.get();
      app->launchpad_overview_open = false;
      return;
    }
    core::EngineEnvironment env;
    env.clock = &clock;
    env.audio_backend = backend;
    env.database_file = tmp / "data/quarn-ovrex.db";
    env.run_mode = core::EngineRunMode::Headless;
    headless_app = core::MultiviewerApp::create(true, false, env);
    app = headless_app.get();
    loop = std::make_unique<HeadlessLoop>(*app, web, running, out);
    loop->start();
  }
  void TearDown() override {
    loop.reset();
    headless_app.reset();
    window.reset();
    gui.reset();
    core::test::EngineTest::TearDown();
  }
  // One frame of the front end: a headless tick, or the window's frame as its shell runs it.
  void frame() {
    if (loop) {
      ASSERT_TRUE(loop->tick());
      return;
    }
    gui->frame([&] {
      window->logic(gui->shell());
      window->ui(gui->shell());
    });
  }

  core::MultiviewerApp* app = nullptr;
  std::unique_ptr<test::NullGui> gui;
  std::unique_ptr<window::MultiviewerWindow> window;
  std::unique_ptr<core::MultiviewerApp> headless_app;
  web::WebState web{web::test::loopback_options()};  // inactive: no commands
  std::shared_ptr<std::atomic<bool>> running = std::make_shared<std::atomic<bool>>(true);
  std::ostringstream out;
  std::unique_ptr<HeadlessLoop> loop;
};

TEST_P(FrontEndDuties, EachFrameRunsEveryEngineDutyOnceInTheOneOrder) {
  open();
  std::vector<core::FrameDuty> ran;
  app->frame_duty_trace = [&](core::FrameDuty duty) { ran.push_back(duty); };
  for (int i = 0; i < 2; ++i) {
    ran.clear();
    ASSERT_NO_FATAL_FAILURE(frame());
    EXPECT_EQ(ran, std::vector<core::FrameDuty>(core::kFrameDuties.begin(), core::kFrameDuties.end()));
  }
}

TEST_P(FrontEndDuties, AStoppedMonitorsThreadIsJoinedByAFrameOnceItEnded) {
  open();
  app->start_audio_monitor(0);
  app->stop_audio_monitor();
  ASSERT_EQ(app->retired_monitors.size(), 1u);
  const auto finished = app->retired_monitors.front().finished;
  ASSERT_TRUE(core::test::eventually([&] { return finished->load(); }));
  ASSERT_NO_FATAL_FAILURE(frame());
  EXPECT_TRUE(app->retired_monitors.empty());
}

TEST_P(FrontEndDuties, TheMonitoredViewerGetsItsMonitorAndARequestedRestartIsServed) {
  open();
  app->monitored_viewer = 0;
  ASSERT_NO_FATAL_FAILURE(frame());
  ASSERT_TRUE(app->audio_monitor);
  const auto first = app->audio_monitor->stop;
  app->audio_monitor_restart = true;
  ASSERT_NO_FATAL_FAILURE(frame());
  EXPECT_FALSE(app->audio_monitor_restart);
  ASSERT_TRUE(app->audio_monitor);
  EXPECT_NE(app->audio_monitor->stop, first) << "a new monitor";
}

TEST_P(FrontEndDuties, AReceiversReconnectRequestIsTakenByTheNextFrame) {
  TestSender alpha("Alpha");
  open();
  discover(*app);
  ASSERT_TRUE(app->assign_viewer_source(0, *slot_of(*app, "Alpha")));
  core::MultiviewerViewer& viewer = app->viewers[0];
  ASSERT_TRUE(viewer.reconnect_requested);
  viewer.reconnect_requested->store(true);
  ASSERT_NO_FATAL_FAILURE(frame());
  EXPECT_FALSE(viewer.reconnect_requested->load());
  EXPECT_TRUE(viewer.media_key.has_value());
}

INSTANTIATE_TEST_SUITE_P(BothFrontEnds, FrontEndDuties, ::testing::Values(FrontEnd::Headless, FrontEnd::Window),
                         front_end_name);

}  // namespace
}  // namespace ovrex::app
