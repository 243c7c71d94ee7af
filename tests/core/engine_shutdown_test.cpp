// The ordered shutdown: the designer child, receivers, audio, output sources and router routes.

#include <gmock/gmock.h>
#include <signal.h>
#include <sys/wait.h>

#include <cerrno>

#include "config/multiviewer_config.h"
#include "engine_fixture.h"

namespace ovrex::core::test {
namespace {

using config::RouterRoute;
using Rows = std::vector<RouterRoute>;

// Counts non-overlapping occurrences: each search resumes just past the previous match, so "ab" in
// "abab" counts 2 and "aa" in "aaa" counts 1.
std::size_t count_lines(const std::string& text, const std::string& line) {
  std::size_t count = 0;
  for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + line.size())) ++count;
  return count;
}

// Adds to EngineTest the helpers these shutdown tests share: seeding and reading stored router
// routes, capturing the shutdown's output, building output sources, and counting audio taps.
class EngineShutdown : public EngineTest {
 protected:
  // The config is loaded before the routes are saved. An ASSERT failing here returns only from
  // this helper, so the calling test records the failure and goes on.
  void seed(const Rows& rows) {
    auto database = db();
    ASSERT_TRUE(config::MultiviewerConfig::load(database));
    ASSERT_TRUE(database.save_router_routes(rows));
  }
  // Reads the routes back through a fresh database handle, so it sees what the shutdown wrote to
  // the store rather than the router's in-memory list.
  Rows saved() { return db().load_router_routes().value(); }
  // Everything the shutdown writes on standard output.
  std::string shutdown(MultiviewerApp& app) {
    // Capture starts just before shutdown_all, so the returned text holds only what this run
    // printed.
    testing::internal::CaptureStdout();
    app.shutdown_all();
    return testing::internal::GetCapturedStdout();
  }
  // An output source for `slot`'s source, attached as the output driver attaches one.
  OutputSource output_source(MultiviewerApp& app, std::size_t slot) {
    const ndi::NdiSource& source = app.sources.at(slot);
    // The viewer is created at the fixture clock's current time.
    OutputSource out{source.name, "url::" + source.url, MultiviewerViewer::create(clock.now())};
    // The receiver is attached under the output source's key, with the app's bandwidth setting,
    // through the same media engine the viewers use.
    auto receiver = app.media_engine.attach(out.key, source, ndi::attach_flags(app.bandwidth, 0, 2));
    EXPECT_TRUE(receiver);
    out.viewer.shared_source = *receiver;
    out.viewer.media_key = out.key;
    // Aliasing shared_ptr: it points at the receiver's latest_frame member but shares ownership of
    // the whole receiver, so the frame slot keeps that receiver alive.
    out.viewer.frame_slot = std::shared_ptr<TryLockSlot<ndi::SharedVideoFrame>>(*receiver, &(*receiver)->latest_frame);
    // Two taps are registered under the output key; these account for two of the six taps counted
    // later on Alpha's key.
    out.viewer.tap_a = app.media_engine.register_audio_tap(out.key)->id;
    out.viewer.tap_b = app.media_engine.register_audio_tap(out.key)->id;
    return out;
  }
  // Returns 0 when no source is registered under `key`. Otherwise it locks the source map, then
  // that source's audio router, and counts its taps.
  std::size_t taps_of(MultiviewerApp& app, const std::string& key) {
    auto map = app.media_engine.sources().lock();
    auto it = map->find(key);
    if (it == map->end()) return 0;
    return it->second->audio_router->lock()->taps.size();
  }
};

// The first run prints "Router: shutdown" exactly once, as its last line, and stores every route,
// including "Out 3", which has no target. Later runs, and the one at destruction, neither print
// nor overwrite the store.
TEST_F(EngineShutdown, RunningItTwiceKeepsTheSavedRoutesAndSaysSoOnce) {
  seed({{"Out 1", std::string("Cam 1")}, {"Out 2", std::nullopt}});
  auto app = make_app();
  app->sources = {{"Cam 1", "127.0.0.1:5961"}};
  app->run_router_restore();
  ASSERT_TRUE(app->router.add_route("Out 3").ok());

  const std::string first = shutdown(*app);
  EXPECT_THAT(first, ::testing::EndsWith("Router: shutdown\n"));
  EXPECT_EQ(count_lines(first, "Router: shutdown\n"), 1u);
  EXPECT_TRUE(app->router.routes().empty());
  // No routing instance is left alive after the first run.
  EXPECT_EQ(ndi_loopback::test::live_instances(ndi_loopback::test::Kind::Routing), 0);
  const Rows expected{{"Out 1", std::string("Cam 1")}, {"Out 2", std::nullopt}, {"Out 3", std::nullopt}};
  EXPECT_EQ(saved(), expected);

  const std::string second = shutdown(*app);
  EXPECT_EQ(second, "") << "the router, shut down already, says nothing more";
  EXPECT_EQ(saved(), expected) << "the empty router is not stored";
  app.reset();  // the engine's own run at its end
  EXPECT_EQ(saved(), expected);
}

// With the only seeded route removed, the router is empty when the first shutdown runs, and that
// run still writes the empty list over the stored one.
TEST_F(EngineShutdown, WithNoRoutesTheFirstRunEmptiesTheSavedRoutes) {
  seed({{"Gone", std::string("Cam")}});
  auto app = make_app();
  ASSERT_TRUE(app->router.remove_route(0).ok());
  shutdown(*app);
  EXPECT_TRUE(saved().empty());
}

TEST_F(EngineShutdown, EveryReceiverTapAndCaptureThreadIsReleasedAndTheAudioStops) {
  TestSender a("Alpha", TestSender::Audio{});
  TestSender b("Bravo");
  TestSender c("Charlie");
  auto app = make_app();
  // ensure_stream is retried until an output stream exists, so the shutdown has an audio stream to
  // stop.
  ASSERT_TRUE(eventually([&] {
    (void)app->audio_chain.ensure_stream();
    return app->audio_chain.has_stream();
  }));
  discover(*app);
  ASSERT_EQ(app->sources.size(), 3u);
  const std::size_t alpha = *slot_of(*app, "Alpha");
  EXPECT_TRUE(app->assign_viewer_source(0, alpha));
  EXPECT_TRUE(app->assign_viewer_source(1, alpha));  // shares Alpha's receiver
  EXPECT_TRUE(app->assign_viewer_source(2, *slot_of(*app, "Bravo")));
  app->monitored_viewer = 0;
  app->audio_output_viewer = 0;
  app->start_audio_monitor(0);
  ASSERT_TRUE(app->audio_monitor);
  // One output source shares a viewer's receiver, one has a receiver of its own.
  const std::size_t index_alpha = static_cast<std::size_t>(
      std::find_if(app->sources.begin(), app->sources.end(), [&](auto& s) { return s.name == a.full_name(); }) -
      app->sources.begin());
  const std::size_t index_charlie = static_cast<std::size_t>(
      std::find_if(app->sources.begin(), app->sources.end(), [&](auto& s) { return s.name == c.full_name(); }) -
      app->sources.begin());
  app->output_sources.push_back(output_source(*app, index_alpha));
  app->output_sources.push_back(output_source(*app, index_charlie));
  // Three receivers: Alpha's, shared by viewers 0 and 1 and the first output source; Bravo's; and
  // Charlie's, which only the second output source holds.
  ASSERT_EQ(receivers(*app), 3u);
  ASSERT_EQ(taps_of(*app, app->output_sources[0].key), 6u);
  // The sessions are copied out before the shutdown so they outlive the engine's map, which lets
  // their capture threads and taps be checked afterwards.
  std::vector<std::shared_ptr<ndi::SharedMediaSource>> sessions;
  for (const auto& [key, session] : *app->media_engine.sources().lock()) sessions.push_back(session);

  shutdown(*app);
  EXPECT_EQ(receivers(*app), 0u) << "the media engine is empty";
  for (const auto& session : sessions) {
    EXPECT_TRUE(eventually([&] { return !session->capture_running.load(); })) << "its capture thread ended";
    EXPECT_TRUE(session->audio_router->lock()->taps.empty()) << "no tap is left registered";
  }
  EXPECT_TRUE(app->output_sources.empty());
  // The shutdown detaches each viewer but keeps every one, so the count stays at 4.
  EXPECT_EQ(app->viewers.size(), 4u) << "the viewers stay, empty";
  for (const MultiviewerViewer& viewer : app->viewers) {
    EXPECT_FALSE(viewer.media_key);
    EXPECT_FALSE(viewer.frame_slot);
    EXPECT_FALSE(viewer.tap_a || viewer.tap_b);
  }
  EXPECT_FALSE(app->audio_monitor);
  EXPECT_EQ(app->monitored_viewer, std::nullopt);
  EXPECT_EQ(app->audio_output_viewer, std::nullopt);
  EXPECT_FALSE(app->audio_chain.has_stream());
  EXPECT_EQ(backend->live_streams(), 0u);
  // The test's own session copies and the app are dropped first, so a receiver instance still
  // counted would be a leak.
  sessions.clear();
  app.reset();
  EXPECT_EQ(ndi_loopback::test::live_instances(ndi_loopback::test::Kind::Receiver), 0);
}

// The hung device close must not stop the later steps: routes are still saved, the router is
// emptied, and "Router: shutdown" is still printed.
TEST_F(EngineShutdown, RoutesAreSavedFirstAndADeviceCloseThatHangsDoesNotHoldTheShutdown) {
  auto app = make_app();
  ASSERT_TRUE(eventually([&] {
    (void)app->audio_chain.ensure_stream();
    return app->audio_chain.has_stream();
  }));
  ASSERT_TRUE(app->router.add_route("Out").ok());
  backend->hold_closes();  // the sound server has gone: the device's close never returns
  ::testing::internal::CaptureStderr();
  // stderr is captured around the same run to catch the timeout message about the device close.
  const std::string out = shutdown(*app);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(saved(), (Rows{{"Out", std::nullopt}}));
  EXPECT_THAT(err, testing::HasSubstr("Audio output: the device did not close within"));
  EXPECT_FALSE(app->audio_chain.has_stream());
  EXPECT_TRUE(app->router.routes().empty()) << "the shutdown went on to its end";
  EXPECT_THAT(out, testing::HasSubstr("Router: shutdown"));
  // Lets the held close return, so nothing remains blocked after the test.
  backend->release_closes();
}

// force_detach plus a new viewer assignment leaves a different receiver under the same key.
// Clearing output sources must leave that receiver registered, with its one user.
TEST_F(EngineShutdown, AnOutputSourceWhoseReceiverWasReplacedLeavesTheNewOneToItsUsers) {
  TestSender a("Alpha");
  auto app = make_app();
  discover(*app);
  app->output_sources.push_back(output_source(*app, 0));
  const std::string key = app->output_sources[0].key;
  // A forced reconnection replaced the receiver under the key; a viewer uses the new one.
  app->media_engine.force_detach(key);
  EXPECT_TRUE(app->assign_viewer_source(0, 0));
  ASSERT_EQ(receivers(*app), 1u);
  const auto replacement = app->viewers[0].shared_source;

  app->clear_output_sources();
  EXPECT_TRUE(app->output_sources.empty());
  ASSERT_EQ(receivers(*app), 1u);
  EXPECT_EQ(app->media_engine.sources().lock()->at(key), replacement);
  EXPECT_EQ(replacement->users.load(), 1u);
}

class ShutdownDesigner : public EngineShutdown {
 protected:
  void SetUp() override {
    EngineShutdown::SetUp();
    // The default seams are dropped, and the fake is pointed at the stub executable before its
    // seams are built, so open_designer launches the stub.
    seams.reset();
    fake.executable = DESIGNER_STUB_EXE;
    seams.emplace(fake.seams());
  }
  void TearDown() override {
    ::unsetenv("DESIGNER_STUB_EXIT");
    EngineShutdown::TearDown();
  }
};

TEST_F(ShutdownDesigner, ARunningDesignerIsKilledAndReaped) {
  auto app = make_app();
  app->open_designer();
  ASSERT_TRUE(app->designer_child);
  const pid_t pid = app->designer_child->pid();
  shutdown(*app);
  EXPECT_FALSE(app->designer_child);
  errno = 0;
  // waitpid failing with ECHILD for this pid shows that the shutdown already waited for the child.
  EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD) << "already reaped";
}

TEST_F(ShutdownDesigner, ADesignerWhoseExitWasCollectedIsLeftAlone) {
  ::setenv("DESIGNER_STUB_EXIT", "1", 1);
  auto app = make_app();
  app->open_designer();
  ASSERT_TRUE(app->designer_child);
  // The pid is reaped here, so the shutdown must recognize the child as collected instead of
  // signalling or waiting for it a second time.
  ASSERT_TRUE(eventually([&] { return app->designer_child->try_reap(); }));
  shutdown(*app);  // neither signals nor waits for the collected pid again
  EXPECT_FALSE(app->designer_child);
  shutdown(*app);  // and a second run finds no child
  EXPECT_FALSE(app->designer_child);
}

}  // namespace
}  // namespace ovrex::core::test
