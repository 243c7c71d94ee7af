// The headless loop's ticks against an engine on a stepped clock: the status line, the restore
// window, the forced-refresh spacing, the two ways the loop ends, and the sleep that outlasts a
// signal.

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <sstream>

#include "../core/engine_fixture.h"
#include "app/headless.h"
#include "web/command_handlers.h"
#include "web/web_test_support.h"

namespace ovrex::app {
namespace {

using namespace std::chrono_literals;
using core::test::published_name;
using core::test::TestSender;

// The status line of a fresh engine with nothing discovered: no sources, four viewers with none
// connected, no routes, output off, the NDI target on and DeckLink off.
constexpr const char* kFreshStatus =
    "[headless] 0 sources | 0/4 viewers connected | 0 routes | output=false ndi=true decklink=false\n";

// Each test builds a headless engine on the fixture's stepped clock, its fake audio backend and a
// database under the temporary directory, so time moves only when a test advances it.
class HeadlessLoopTest : public core::test::EngineTest {
 protected:
  // The optional factory replaces the engine's network monitor; the forced-refresh test passes one
  // that reports a change on every update.
  std::unique_ptr<core::MultiviewerApp> make_headless_app(
      std::function<std::unique_ptr<ndi::NetworkMonitor>(const Clock&)> monitor = nullptr) {
    core::EngineEnvironment env;
    env.clock = &clock;
    env.audio_backend = backend;
    env.database_file = tmp / "data/quarn-ovrex.db";
    env.run_mode = core::EngineRunMode::Headless;
    env.make_network_monitor = std::move(monitor);
    return core::MultiviewerApp::create(true, false, env);
  }

  // Inactive, so ticks take no web commands; running stays true unless a test clears it.
  web::WebState web{web::test::loopback_options()};  // inactive: no commands
  std::shared_ptr<std::atomic<bool>> running = std::make_shared<std::atomic<bool>>(true);
  // The loop writes its lines here, so tests compare its exact text.
  std::ostringstream out;
};

TEST_F(HeadlessLoopTest, StatusLineComesEveryTenSecondsFromThePreviousOne) {
  auto app = make_headless_app();
  HeadlessLoop loop(*app, web, running, out);
  loop.start();
  EXPECT_EQ(out.str(), "[headless] Running. Press Ctrl+C to stop.\n");
  // Drops the running line written by start, so only status lines remain to compare.
  out.str("");
  // Three ticks 3 s apart reach 9 s, just short of the 10 s interval.
  for (int i = 0; i < 3; ++i) {
    clock.advance(3s);
    ASSERT_TRUE(loop.tick());
  }
  EXPECT_EQ(out.str(), "") << "nothing during the first 10 s";
  clock.advance(1s);  // 10 s
  ASSERT_TRUE(loop.tick());
  EXPECT_EQ(out.str(), kFreshStatus);
  // At 19.5 s, 9.5 s after the first line, no second line yet: the interval runs from the previous
  // line.
  clock.advance(9500ms);
  ASSERT_TRUE(loop.tick());
  EXPECT_EQ(out.str(), kFreshStatus) << "measured from the previous line";
  // At 20 s, 10 s after the first line, the second line appears.
  clock.advance(500ms);
  ASSERT_TRUE(loop.tick());
  EXPECT_EQ(out.str(), std::string(kFreshStatus) + kFreshStatus);
}

TEST_F(HeadlessLoopTest, StatusLineCountsSourcesConnectedViewersRoutesAndOutputSwitches) {
  TestSender alpha("Alpha"), beta("Beta"), gamma("Gamma");
  auto app = make_headless_app();
  discover(*app);
  // Two of the three discovered senders are assigned, to viewers 0 and 2, which gives 3 sources
  // and 2/4 viewers connected.
  EXPECT_TRUE(app->assign_viewer_source(0, *slot_of(*app, "Alpha")));
  EXPECT_TRUE(app->assign_viewer_source(2, *slot_of(*app, "Beta")));
  ASSERT_TRUE(app->router.add_route("Out").ok());
  app->config.output_launchpads_enabled = true;
  app->config.output_targets.decklink = true;
  // headless_status_line returns the line without the newline that appears in the loop's printed
  // output.
  EXPECT_EQ(headless_status_line(*app),
            "[headless] 3 sources | 2/4 viewers connected | 1 routes | output=true ndi=true decklink=true");
}

TEST_F(HeadlessLoopTest, ConnectedViewersGetAMeasuredFrameRate) {
  TestSender alpha("Alpha");
  auto app = make_headless_app();
  discover(*app);
  EXPECT_TRUE(app->assign_viewer_source(0, *slot_of(*app, "Alpha")));
  HeadlessLoop loop(*app, web, running, out);
  loop.start();
  core::MultiviewerViewer& viewer = app->viewers[0];
  ASSERT_TRUE(viewer.frame_counter);
  const std::uint64_t base = viewer.frame_counter_base;
  // Waits until at least ten real frames from the sender have been counted past the base before
  // the measuring tick.
  ASSERT_TRUE(core::test::eventually([&] { return viewer.frame_counter->load() >= base + 10; }));
  // The count is read before the tick, so frames that arrive meanwhile can only raise the rate:
  // hence a lower bound.
  const std::uint64_t counted = viewer.frame_counter->load();
  clock.advance(1s);  // one measuring window of the stepped clock
  ASSERT_TRUE(loop.tick());
  // At least the frames counted before the tick, over the one second the clock moved.
  EXPECT_GE(viewer.estimated_fps, static_cast<float>(counted - base));
  EXPECT_EQ(app->viewers[1].estimated_fps, 0.0f) << "a viewer without a source stays unmeasured";
}

TEST_F(HeadlessLoopTest, TicksCountAViewersNewFramesAndHoldNoPictureOfIt) {
  TestSender alpha("Alpha");
  auto app = make_headless_app();
  discover(*app);
  EXPECT_TRUE(app->assign_viewer_source(0, *slot_of(*app, "Alpha")));
  HeadlessLoop loop(*app, web, running, out);
  loop.start();
  core::MultiviewerViewer& viewer = app->viewers[0];
  ASSERT_TRUE(viewer.frame_counter);
  // The connection counted the picture the receiver already had, when its first frame came first.
  const std::uint32_t at_connect = viewer.frames_taken;
  ASSERT_LE(at_connect, 1u);
  // Every tick that follows a new frame counts one; no tick keeps a picture.
  for (std::uint32_t taken = 1; taken <= 3; ++taken) {
    const std::uint64_t before = viewer.frame_counter->load();
    // Each pass waits until the counter moves past its last value, so the tick surely has one new
    // frame to take.
    ASSERT_TRUE(core::test::eventually([&] { return viewer.frame_counter->load() > before; }));
    ASSERT_TRUE(loop.tick());
    EXPECT_EQ(viewer.frames_taken, at_connect + taken);
    EXPECT_EQ(viewer.display_frame, nullptr);
  }
  ASSERT_TRUE(loop.tick());
  // One more frame may have arrived after the last wait, so this is an upper bound rather than an
  // equality.
  EXPECT_LE(viewer.frames_taken, at_connect + 4) << "a tick without a new frame counts none";
  EXPECT_TRUE(viewer.frame_info.has_value()) << "the frame facts are still read";
}

TEST_F(HeadlessLoopTest, RestoreStartsWithTheFirstOnlineSourceAndGivesUpAfterThirtySeconds) {
  {
    auto database = db();
    ASSERT_TRUE(config::MultiviewerConfig::load(database));
    // The saved launchpad gives viewer 0 a source that never appears and viewer 1 Alpha, so only
    // viewer 1 can be restored.
    ASSERT_TRUE(database.save_launchpad("Launchpad 1", "2x2", {std::string("Never Seen"), published_name("Alpha")}));
  }
  auto app = make_headless_app();
  HeadlessLoop loop(*app, web, running, out);
  loop.start();
  clock.advance(1s);
  ASSERT_TRUE(loop.tick());
  EXPECT_EQ(app->restore_started, std::nullopt) << "no source online: the window has not started";

  TestSender alpha("Alpha");
  clock.advance(40s);  // long before any attempt: does not count
  // Moves 2 s per poll until the restore connects viewer 1; restore_started then marks the first
  // attempt.
  ASSERT_TRUE(core::test::eventually([&] {
    clock.advance(2s);
    loop.tick();
    return app->viewers[1].media_key.has_value();
  }));
  ASSERT_TRUE(app->restore_started);
  const Clock::time_point first_attempt = *app->restore_started;
  // Sets the clock to exactly 29 s after the first attempt: the restore is still running.
  clock.advance(first_attempt + 29s - clock.now());
  ASSERT_TRUE(loop.tick());
  EXPECT_FALSE(app->sources_restored);
  // At 30 s the restore gives up: sources_restored is set and restore_started is cleared.
  clock.advance(first_attempt + 30s - clock.now());
  ASSERT_TRUE(loop.tick());
  EXPECT_TRUE(app->sources_restored);
  EXPECT_EQ(app->restore_started, std::nullopt);
}

TEST_F(HeadlessLoopTest, AViewerWhoseSavedSourceAppearsAfterTheRestoreEndedIsConnectedByTheNextRefresh) {
  {
    auto database = db();
    ASSERT_TRUE(config::MultiviewerConfig::load(database));
    // All four viewers get saved sources, but only Alpha is online when the engine starts.
    ASSERT_TRUE(database.save_launchpad("Launchpad 1", "2x2",
                                        {published_name("Alpha"), published_name("Beta"), published_name("Gamma"),
                                         published_name("Delta")}));
  }
  TestSender alpha("Alpha");
  auto app = make_headless_app();
  HeadlessLoop loop(*app, web, running, out);
  loop.start();
  ASSERT_TRUE(core::test::eventually([&] {
    clock.advance(1s);
    loop.tick();
    return app->viewers[0].media_key.has_value();
  }));
  // The restore ends 30 s after its first attempt, with viewers 1 to 3 still unconnected.
  const Clock::time_point first_attempt = *app->restore_started;
  clock.advance(first_attempt + 30s - clock.now());
  ASSERT_TRUE(loop.tick());
  ASSERT_TRUE(app->sources_restored) << "the restore run has ended";
  EXPECT_FALSE(app->viewers[1].media_key);

  // The user changes two of the waiting viewers by hand: their saved sources no longer count.
  ASSERT_TRUE(app->unassign_viewer_source(2));
  ASSERT_TRUE(app->assign_viewer_source(3, *slot_of(*app, "Alpha")));

  // Forty seconds after the first attempt, well past the end of the restore, the other three
  // senders appear.
  clock.advance(first_attempt + 40s - clock.now());
  TestSender beta("Beta"), gamma("Gamma"), delta("Delta");
  // A source counts as listed once it has a slot and that slot is marked present.
  const auto listed = [&](const std::string& name) {
    const std::optional<std::size_t> slot = slot_of(*app, name);
    return slot && app->source_slots[*slot]->present;
  };
  // Connected by the very tick whose refresh lists the source, not some later one.
  ASSERT_TRUE(core::test::eventually([&] {
    clock.advance(2s);
    loop.tick();
    if (listed("Beta")) {
      EXPECT_TRUE(app->viewers[1].media_key) << "connected by the refresh that listed it";
    }
    return listed("Beta") && listed("Gamma") && listed("Delta");
  }));
  // One more tick after the poll saw all three listed, before the checks below.
  loop.tick();
  EXPECT_EQ(app->viewer_source_name(1), beta.full_name());
  EXPECT_FALSE(app->viewers[2].media_key || app->viewers[2].source_index) << "cleared by the user";
  EXPECT_EQ(app->viewer_source_name(3), alpha.full_name()) << "the user's choice stands";
  EXPECT_EQ(app->audio_output_viewer, std::nullopt);

  // The web API's viewers document must agree with the engine: viewer 1 on Beta, viewer 2
  // unconnected, viewer 3 on Alpha.
  const nlohmann::json viewers = nlohmann::json::parse(web::viewers_document(*app).body).at("viewers");
  EXPECT_EQ(viewers.at(1).at("connected"), true);
  EXPECT_EQ(viewers.at(1).at("source"), beta.full_name());
  EXPECT_EQ(viewers.at(2).at("connected"), false);
  EXPECT_EQ(viewers.at(3).at("source"), alpha.full_name());
  // Viewers 0, 1 and 3 are connected and viewer 2 was cleared: 3/4.
  EXPECT_NE(headless_status_line(*app).find("3/4 viewers connected"), std::string::npos)
      << headless_status_line(*app);
}

TEST_F(HeadlessLoopTest, NetworkReportsForceARefreshAtMostEveryFiveSeconds) {
  // A monitor that reports an address change on every update, so only the loop's spacing limits
  // the refreshes.
  struct Reporting : ndi::NetworkMonitor {
    std::uint8_t update() override { return ndi::kNetworkAddressChanged; }
    void reset() override {}
  };
  auto app = make_headless_app([](const Clock&) { return std::make_unique<Reporting>(); });
  HeadlessLoop loop(*app, web, running, out);
  loop.start();
  const std::uint32_t before = app->source_refresh_count;
  // The first tick acts on the report at once.
  ASSERT_TRUE(loop.tick());
  EXPECT_EQ(app->source_refresh_count, before + 1);
  // Four ticks one second apart stay within 5 s of that refresh.
  for (int i = 0; i < 4; ++i) {
    clock.advance(1s);
    ASSERT_TRUE(loop.tick());
  }
  EXPECT_EQ(app->source_refresh_count, before + 1) << "4 s later: still spaced";
  // At 5 s the next report forces the second refresh.
  clock.advance(1s);
  ASSERT_TRUE(loop.tick());
  EXPECT_EQ(app->source_refresh_count, before + 2);
}

TEST_F(HeadlessLoopTest, AWebShutdownRequestEndsTheLoopWithItsLine) {
  auto app = make_headless_app();
  HeadlessLoop loop(*app, web, running, out);
  // start is never called, so no running line is written; the first tick sees the request, writes
  // its own line and returns false.
  app->shutdown_requested = true;
  EXPECT_FALSE(loop.tick());
  EXPECT_EQ(out.str(), "[headless] Shutdown requested via Web API.\n");
  EXPECT_FALSE(app->shutdown_requested) << "taken by the loop";
}

TEST_F(HeadlessLoopTest, AClearedRunningFlagEndsTheLoopBeforeAnyWorkAndShutsDownInOrder) {
  TestSender alpha("Alpha");
  auto app = make_headless_app();
  discover(*app);
  EXPECT_TRUE(app->assign_viewer_source(0, *slot_of(*app, "Alpha")));
  ASSERT_TRUE(app->router.add_route("Out").ok());
  // Both a web shutdown request and a cleared running flag are set; the loop must stop on the flag
  // before it reaches the web request.
  app->shutdown_requested = true;
  running->store(false);
  HeadlessLoop loop(*app, web, running, out);
  // run writes the running line, stops at its first step and then shuts down.
  loop.run();
  EXPECT_EQ(out.str(), "[headless] Running. Press Ctrl+C to stop.\n[headless] Shutting down...\n")
      << "no web shutdown line: the loop ended at its first step";
  EXPECT_EQ(receivers(*app), 0u) << "viewers released";
  EXPECT_TRUE(app->router.routes().empty()) << "router shut down";
  // The route is in the database even though the router is empty now, so it was saved before the
  // router shut down.
  ASSERT_EQ(db().load_router_routes().value().size(), 1u) << "routes saved first";
}

// Counts non-overlapping occurrences of part by restarting each search just after the previous
// match.
std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

TEST_F(HeadlessLoopTest, TheLocalAudioOutputIsTriedOnlyWhileMonitoredAndThenAtMostEveryTwoSeconds) {
  // A device that exists but fails every build with DeviceNotAvailable.
  audio::FakeDeviceSpec broken;
  broken.name = "Broken";
  broken.output = audio::DeviceConfig{2, 48000, audio::SampleFormat::F32};
  broken.build_error = audio::device_error(audio::DeviceErrorKind::DeviceNotAvailable, "no sound server");
  backend->add_device(broken);
  backend->set_default_output(std::nullopt);  // the engine's own first start finds no device
  auto app = make_headless_app();
  HeadlessLoop loop(*app, web, running, out);
  loop.start();
  // One tick per 33 ms of the engine's clock; a start under way is collected before time moves on.
  const auto run_for = [&](std::chrono::milliseconds span) {
    for (auto t = 0ms; t < span; t += 33ms) {
      clock.advance(33ms);
      ASSERT_TRUE(loop.tick());
      // After each tick, a pending output start is ticked until it ends, so no start spans a clock
      // step.
      ASSERT_TRUE(ovrex::test::eventually([&] {
        if (!app->audio_chain.start_pending()) return true;
        EXPECT_TRUE(loop.tick());
        return !app->audio_chain.start_pending();
      }));
    }
  };
  ::testing::internal::CaptureStderr();
  // Three seconds with nothing monitored must open no device.
  run_for(3s);
  EXPECT_EQ(backend->build_attempts(), 0u) << "nothing is monitored: no output is opened";
  EXPECT_LE(app->audio_chain.start_threads(), 1u) << "no start beyond the engine's own first one";
  EXPECT_FALSE(app->audio_chain.start_pending());
  backend->set_default_output("Broken");
  // Monitoring viewer 0 makes the loop try the broken default output.
  app->monitored_viewer = 0;
  run_for(10s);
  const std::string err = ::testing::internal::GetCapturedStderr();
  // Ten seconds at one attempt every 2 s gives 5 attempts, and a sixth may fall inside the span.
  EXPECT_GE(backend->build_attempts(), 5u);
  EXPECT_LE(backend->build_attempts(), 6u) << "one start every 2 s";
  // Repeated failures with the same message reach stderr only once.
  EXPECT_EQ(count_of(err, "Audio output unavailable: "), 1u) << "the same line only once:\n" << err;

  // A device that works is picked up at the next try and nothing more is written.
  audio::FakeDeviceSpec speakers;
  speakers.name = "Speakers";
  speakers.output = audio::DeviceConfig{2, 48000, audio::SampleFormat::F32};
  backend->add_device(speakers);
  backend->set_default_output("Speakers");
  ::testing::internal::CaptureStderr();
  run_for(3s);
  // Within 3 s the next attempt opens Speakers.
  EXPECT_TRUE(app->audio_chain.has_stream());
  app->monitored_viewer.reset();
  // 100 ms of ticks after monitoring stops is enough for the loop to close the stream.
  run_for(100ms);
  EXPECT_FALSE(app->audio_chain.has_stream()) << "let go once nothing is monitored";
  // The working device adds no unavailable line.
  EXPECT_EQ(count_of(::testing::internal::GetCapturedStderr(), "Audio output unavailable: "), 0u);
}

TEST_F(HeadlessLoopTest, TheStartSaysWhenTheWebApiIsOffAndWhichSettingSwitchesItOn) {
  auto app = make_headless_app();
  // The flag tells whether the API is listening: true gives no line, false names the setting and
  // the database file to edit.
  EXPECT_EQ(headless_api_line(*app, true), std::nullopt) << "a listening API announces its own address";
  EXPECT_EQ(headless_api_line(*app, false),
            "[headless] Web API is off: stop the program, set web_api_enabled to true in " +
                (tmp / "data/quarn-ovrex.db").string() + " and start it again");
  // Enabled but not listening: the line points to the port instead.
  app->config.web_api_enabled = true;
  app->config.web_api_port = 1930;
  EXPECT_EQ(headless_api_line(*app, false),
            "[headless] Web API is not listening: port 1930 could not be used (the reason is in the log)");
}

// A handler that does nothing, so SIGUSR2 only interrupts the sleep and does not end the process.
void ignore_signal(int) {}

TEST(HeadlessSleep, ASignalDuringTheSleepDoesNotShortenIt) {
  struct sigaction action {};
  struct sigaction previous {};
  action.sa_handler = ignore_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no restart: the sleep itself sees the interruption
  ASSERT_EQ(sigaction(SIGUSR2, &action, &previous), 0);
  // The signals go to the test thread itself, since sleep_full runs on it.
  const pthread_t sleeper = pthread_self();
  // Five signals 10 ms apart all land inside the 120 ms sleep.
  std::thread poke([sleeper] {
    for (int i = 0; i < 5; ++i) {
      std::this_thread::sleep_for(10ms);
      pthread_kill(sleeper, SIGUSR2);
    }
  });
  const auto started = std::chrono::steady_clock::now();
  sleep_full(120ms);
  const auto slept = std::chrono::steady_clock::now() - started;
  poke.join();
  // Puts back the previous SIGUSR2 handling so later tests see it unchanged.
  sigaction(SIGUSR2, &previous, nullptr);
  // Each interrupted sleep must resume for the rest of the time, so the full 120 ms passes.
  EXPECT_GE(slept, 120ms);
}

}  // namespace
}  // namespace ovrex::app
