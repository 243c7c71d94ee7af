// The diagnostic viewer against the loopback NDI runtime: start-up, discovery and the list that
// follows the finder, connections, statistics, a source lost and back, and PTZ.
#include "viewer/viewer_app.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <functional>
#include <future>

#include "support/null_gui.h"
#include "viewer_fixture.h"

namespace ovrex::viewer {
namespace {

using ::testing::HasSubstr;
namespace tc = ndi_loopback::test;
using Clock = NdiViewerApp::Clock;

// Deleter that hands each test sender back to NDIlib_send_destroy, so resetting or dropping a
// SenderPtr makes that source leave what the finder lists, which the refresh and follow tests rely
// on.
struct SenderDeleter {
  void operator()(NDIlib_send_instance_type* p) const { NDIlib_send_destroy(p); }
};
using SenderPtr = std::unique_ptr<NDIlib_send_instance_type, SenderDeleter>;
// Creates a loopback sender named `name`, with no groups and neither video nor audio clocking; the
// returned pointer owns the instance, and the source exists only while it lives.
SenderPtr make_sender(const std::string& name) {
  NDIlib_send_create_t settings{name.c_str(), nullptr, false, false};
  return SenderPtr(NDIlib_send_create(&settings));
}

// With a finder but no senders, the fixture's app has taken its first discovery. It starts
// unconnected, with proxy mode on, audio off, the texture rate capped at 60, a zero-source report
// and no warning on stderr.
TEST_F(ViewerTest, StartsWithoutConnectionAndWithTheDiscoveredList) {
  ::testing::internal::CaptureStderr();
  // Capture spans the fixture's wait for the first pass, so the pass's "Found 0" line lands in
  // this log.
  auto app = make_app();
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(app->status_text, "No connection");
  EXPECT_TRUE(app->sources.empty());
  EXPECT_FALSE(app->selected_source);
  EXPECT_FALSE(app->connected());
  EXPECT_FALSE(app->audio_enabled);
  EXPECT_TRUE(app->proxy_mode);
  EXPECT_EQ(app->max_texture_fps, 60u);
  EXPECT_THAT(log, HasSubstr("[Debug Viewer] Found 0 NDI sources via mDNS\n"));
  EXPECT_THAT(log, ::testing::Not(HasSubstr("Warning")));
}

// A Start with neither `finder` nor `make_finder`: creation itself logs the no-finder error and
// leaves the list empty.
TEST_F(ViewerTest, WithoutFinderARefreshReportsAndKeepsTheList) {
  NdiViewerApp::Start start;
  ::testing::internal::CaptureStderr();
  auto app = NdiViewerApp::create(std::move(start));
  EXPECT_THAT(::testing::internal::GetCapturedStderr(), HasSubstr("[Debug Viewer] ERROR: No NDI finder available!\n"));
  EXPECT_TRUE(app->sources.empty());
}

// The first discovery logs "Refreshing" before the count and never "Recreating". A refresh with
// `true` logs "Recreating", then "Refreshing", then the count, in that order in the captured text.
TEST_F(ViewerTest, TheFirstDiscoveryRefreshesAndOnlyARequestedNewFinderIsAnnouncedAsOne) {
  NdiViewerApp::Start start;
  // The factory runs on the discovery pass's own thread (see the next test), so making the finder
  // does not hold up creation.
  start.make_finder = [] { return ndi::NdiFinder::create(); };  // as the program starts it
  ::testing::internal::CaptureStderr();
  auto app = NdiViewerApp::create(std::move(start));
  discovered(*app);
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(log, HasSubstr("[Debug Viewer] Refreshing NDI sources...\n"));
  EXPECT_THAT(log, ::testing::Not(HasSubstr("Recreating")));
  EXPECT_LT(log.find("Refreshing NDI sources"), log.find("[Debug Viewer] Found 0 NDI sources via mDNS\n"));

  ::testing::internal::CaptureStderr();
  // `true` asks for a new finder before the pass reads it.
  app->refresh_sources_internal(true);
  discovered(*app);
  log = ::testing::internal::GetCapturedStderr();
  // Both positions are asserted present before comparing, since an npos from a missing line would
  // make the EXPECT_LT comparisons meaningless.
  const std::size_t recreating = log.find("[Debug Viewer] Recreating NDI finder with new configuration...\n");
  const std::size_t refreshing = log.find("[Debug Viewer] Refreshing NDI sources...\n");
  ASSERT_NE(recreating, std::string::npos) << log;
  ASSERT_NE(refreshing, std::string::npos) << log;
  EXPECT_LT(recreating, refreshing);
  EXPECT_LT(refreshing, log.find("[Debug Viewer] Found 0 NDI sources via mDNS\n"));
}

// Finder creation waits on a promise. While it waits, frames take nothing and the app has no
// finder. A refresh asked for meanwhile queues behind the running pass. After release, two passes
// are taken in turn, each leaving a finder and the one source "A".
TEST_F(ViewerTest, MakingAndPrimingTheFinderNeverHoldsTheFrames) {
  auto a = make_sender("A");
  // A finder whose making takes as long as the test wants: a primed finder with a discovery
  // server takes seconds.
  std::promise<void> release;
  // The future is shared because std::function needs a copyable callable, and a lambda holding a
  // plain std::future is move-only.
  std::shared_future<void> released = release.get_future().share();
  NdiViewerApp::Start start;
  start.make_finder = [released] {
    released.wait();
    return ndi::NdiFinder::create();
  };
  // Returns while the factory is still blocked; the first pass is already pending.
  auto app = NdiViewerApp::create(std::move(start));
  EXPECT_TRUE(app->discovery_pending()) << "the first discovery makes the finder on its own thread";
  // Each call models one frame; each returns false while the pass still waits inside make_finder.
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(app->adopt_discovery()) << "a frame takes nothing yet";
  EXPECT_FALSE(app->finder);
  // Asked for while the first pass runs: it does not start now but runs once the first result is
  // taken.
  app->refresh_sources_internal(true);  // queued behind the pass that runs
  // Unblocks the factory, so the first pass makes the finder and lists sender "A".
  release.set_value();
  discovered(*app);
  EXPECT_TRUE(app->finder);
  ASSERT_EQ(app->sources.size(), 1u);
  // The queued request follows: a new finder and a pass, again on their own thread.
  discovered(*app);
  EXPECT_TRUE(app->finder);
  EXPECT_EQ(app->sources.size(), 1u);
  EXPECT_FALSE(app->discovery_pending());
}

// A refresh moves the finder out of the app into its pass, so `finder` is empty meanwhile.
// `sources` stays as it was until adopt_discovery returns the finder together with the new list.
TEST_F(ViewerTest, ARefreshLendsTheFinderToItsPassAndTheFrameTakesTheResult) {
  auto app = make_app();
  ASSERT_TRUE(app->sources.empty());
  auto a = make_sender("A");
  app->refresh_sources_internal(false);
  EXPECT_TRUE(app->discovery_pending());
  EXPECT_FALSE(app->finder) << "lent to the pass";
  EXPECT_TRUE(app->sources.empty()) << "the list changes only when a frame takes the result";
  discovered(*app);
  EXPECT_TRUE(app->finder);
  EXPECT_EQ(app->sources.size(), 1u);
}

// A factory that yields an empty optional: the warning is printed only when the pass's result is
// taken, and both finder and sources stay empty.
TEST_F(ViewerTest, AFinderThatCannotBeMadeIsReportedWhenItsPassEnds) {
  NdiViewerApp::Start start;
  start.make_finder = [] { return std::optional<ndi::NdiFinder>(); };
  ::testing::internal::CaptureStderr();
  auto app = NdiViewerApp::create(std::move(start));
  discovered(*app);
  EXPECT_THAT(::testing::internal::GetCapturedStderr(),
              HasSubstr("Warning: Could not create NDI finder. Make sure NDI SDK is installed."));
  EXPECT_FALSE(app->finder);
  EXPECT_TRUE(app->sources.empty());
}

// With no connection, choose_source connects at once. Once connected, a new choice waits for
// run_deferred_reconnect, which the next frame would run. connection_key is "url::" followed by
// the source URL. Index 2 in a list of 2 changes nothing.
TEST_F(ViewerTest, ConnectsByChoiceAndLaterChoicesWaitForTheNextFrame) {
  auto a = make_sender("A"), b = make_sender("B");
  ::testing::internal::CaptureStderr();
  auto app = make_app();
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(app->sources.size(), 2u);
  // Discovery logs each source as index, name and URL in parentheses; index 1's line is checked.
  EXPECT_THAT(log, HasSubstr("[Debug Viewer]   1: " + app->sources[1].name + " (" + app->sources[1].url + ")\n"));

  app->choose_source(1);  // no connection yet: at once
  EXPECT_EQ(app->status_text, "Connected to: " + app->sources[1].name);
  EXPECT_EQ(app->connection_key, "url::" + app->sources[1].url);
  ASSERT_EQ(tc::receivers_created().size(), 1u);

  app->choose_source(0);  // connected: deferred
  EXPECT_EQ(app->connection_key, "url::" + app->sources[1].url);
  app->run_deferred_reconnect();
  EXPECT_EQ(app->connection_key, "url::" + app->sources[0].url);
  EXPECT_EQ(app->selected_source, 0u);

  app->connect_to_source(2);  // past the end: nothing at all
  EXPECT_EQ(app->connection_key, "url::" + app->sources[0].url);
  // on_exit drops the receiver, so connected() is false afterwards.
  app->on_exit();
  EXPECT_FALSE(app->connected());
}

// A typed "2" is taken as a one-based source number: it selects index 1 and connects to it at
// once, since nothing was connected.
TEST_F(ViewerTest, TypedNumberConnects) {
  auto a = make_sender("A"), b = make_sender("B");
  auto app = make_app();
  framework::InputLog input;
  framework::InputEvent two;
  two.kind = framework::InputEvent::Kind::Text;
  two.text = "2";
  input.begin_frame({two}, {});
  app->handle_typed_numbers(input, Clock::now());
  EXPECT_EQ(app->selected_source, 1u);
  EXPECT_EQ(app->connection_key, "url::" + app->sources[1].url);
}

// Three sources share the name "CAM" and differ by URL suffix. Preference 1 turns a choice of
// index 0 into the plain URL at index 1. Preference 2 turns index 1 into index 0 ("/hx2").
// Preference 0 keeps the chosen index 2.
TEST_F(ViewerTest, TransportPreferencePicksTheSameNamedVariant) {
  auto app = make_app();
  app->sources = {{"CAM", "127.0.0.1:11/hx2"}, {"CAM", "127.0.0.1:12"}, {"CAM", "127.0.0.1:13/hx3"}};
  app->transport_preference = 1;
  app->connect_to_source(0);
  EXPECT_EQ(app->selected_source, 1u);
  EXPECT_EQ(tc::receivers_created().back().source_url, "127.0.0.1:12");
  app->transport_preference = 2;
  app->connect_to_source(1);
  EXPECT_EQ(app->selected_source, 0u);
  app->transport_preference = 0;
  app->connect_to_source(2);
  EXPECT_EQ(app->selected_source, 2u);
  app->on_exit();
}

// Two connections to the same source, the second after proxy mode is turned off and color_format
// set to 0. The loopback records a different bandwidth for each, and color formats 2 (from the
// app's starting settings) then 0.
TEST_F(ViewerTest, ReceiveSettingsGoToTheReceiver) {
  auto app = make_app();
  app->sources = {scripted};
  app->connect_to_source(0);
  app->proxy_mode = false;
  app->color_format = 0;
  app->connect_to_source(0);
  const auto created = tc::receivers_created();
  ASSERT_EQ(created.size(), 2u);
  EXPECT_NE(created[0].bandwidth, created[1].bandwidth);
  EXPECT_EQ(created[0].color_format, 2);
  EXPECT_EQ(created[1].color_format, 0);
  app->on_exit();
}

// receive_settings_changed acts by state, which the loopback's count of created receivers shows:
// nothing while nothing is selected, at once while selected but unconnected, and deferred to
// run_deferred_reconnect once connected.
TEST_F(ViewerTest, ReceiveSettingChangeReconnectsToTheSelectedSource) {
  auto app = make_app();
  app->sources = {scripted};
  app->receive_settings_changed();  // nothing chosen yet: the value waits for the next connection
  EXPECT_TRUE(tc::receivers_created().empty());
  app->selected_source = 0;
  app->receive_settings_changed();  // chosen, never connected: at once
  EXPECT_EQ(tc::receivers_created().size(), 1u);
  app->proxy_mode = false;
  app->receive_settings_changed();  // connected: in the next frame
  EXPECT_EQ(tc::receivers_created().size(), 1u);
  app->run_deferred_reconnect();
  ASSERT_EQ(tc::receivers_created().size(), 2u);
  // The second receiver carries proxy_mode false through its different bandwidth.
  EXPECT_NE(tc::receivers_created()[0].bandwidth, tc::receivers_created()[1].bandwidth);
  app->on_exit();
}

// After each refresh the selected index is remapped by URL. "A" sorting before "B" moves B from 0
// to 1, and the selection moves with it. Once B's sender is gone, the selection is cleared.
TEST_F(ViewerTest, SelectionFollowsTheSourceByUrlAcrossRefreshes) {
  auto b = make_sender("B");
  auto app = make_app();
  ASSERT_EQ(app->sources.size(), 1u);
  app->choose_source(0);
  const std::string url = app->sources[0].url;
  auto a = make_sender("A");  // sorts before B
  app->refresh_sources_internal(false);
  discovered(*app);
  ASSERT_EQ(app->sources.size(), 2u);
  ASSERT_EQ(app->sources[1].url, url);
  EXPECT_EQ(app->selected_source, 1u) << "the index follows the source";
  b.reset();
  app->refresh_sources_internal(false);
  discovered(*app);
  EXPECT_FALSE(app->selected_source) << "a source that is gone is no longer selected";
  // A reconnect request on the live receiver. With nothing selected, run_deferred_reconnect has no
  // target and the old connection key stays.
  app->receiver->reconnect_requested.store(true);
  app->run_deferred_reconnect();  // nothing to reconnect to: the connection stays
  EXPECT_EQ(app->connection_key, "url::" + url);
  app->on_exit();
}

// follow_finder rereads the finder without a discovery pass, at most once per
// kFinderFollowInterval after the last read. It logs only a changed list, clears a selection whose
// source vanished, and keeps the receiver. While a pass holds the finder, it leaves the list
// alone.
TEST_F(ViewerTest, TheSourceListFollowsTheFinderWithoutWaiting) {
  auto a = make_sender("A"), b = make_sender("B");
  auto app = make_app();
  ASSERT_EQ(app->sources.size(), 2u);
  const ndi::NdiSource first = app->sources[0];
  app->choose_source(1);
  const std::string b_url = app->sources[1].url;
  const auto t = Clock::now();

  b.reset();  // B stops: the finder no longer lists it
  // At t no interval has passed since the fixture's pass read the finder, so the list still holds
  // B.
  app->follow_finder(t);
  EXPECT_EQ(app->sources.size(), 2u) << "the pass has just read the finder";
  ::testing::internal::CaptureStderr();
  // One full interval later the finder is read: the list shrinks to A and is logged with its
  // indices.
  app->follow_finder(t + kFinderFollowInterval);
  std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(app->sources, std::vector<ndi::NdiSource>{first});
  EXPECT_THAT(log, HasSubstr("[Debug Viewer] Found 1 NDI sources via mDNS\n"));
  EXPECT_THAT(log, HasSubstr("[Debug Viewer]   0: " + first.name + " (" + first.url + ")\n"));
  EXPECT_FALSE(app->selected_source) << "the source that is gone is no longer selected";
  EXPECT_EQ(app->connection_key, "url::" + b_url) << "the connection waits for its source";

  ::testing::internal::CaptureStderr();
  app->follow_finder(t + 2 * kFinderFollowInterval);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "an unchanged list is not reported again";

  b = make_sender("B");
  // Only 500 ms after the read at 2× the interval, so B's return is not seen yet.
  app->follow_finder(t + 2 * kFinderFollowInterval + std::chrono::milliseconds(500));
  EXPECT_EQ(app->sources.size(), 1u) << "read at most every " << kFinderFollowInterval.count() << " s";
  // A full interval after that read, B is listed again and sorts second; its listed name ends with
  // the sender's name in parentheses.
  app->follow_finder(t + 3 * kFinderFollowInterval);
  ASSERT_EQ(app->sources.size(), 2u);
  EXPECT_TRUE(app->sources[1].name.ends_with("(B)")) << app->sources[1].name;

  // While a discovery pass has the finder, the list is the pass's to replace.
  a.reset();
  // The refresh lends the finder to its pass, so follow_finder at 4× the interval leaves the list
  // alone; only taking the pass's result drops A.
  app->refresh_sources_internal(false);
  app->follow_finder(t + 4 * kFinderFollowInterval);
  EXPECT_EQ(app->sources.size(), 2u);
  discovered(*app);
  EXPECT_EQ(app->sources.size(), 1u);
  app->on_exit();
}

// A source with an empty URL cannot be connected. The status reads "Failed to connect" and
// connected() is false, yet the selection still moves to index 1.
TEST_F(ViewerTest, FailedConnectKeepsThePictureAndSaysSo) {
  auto app = make_app();
  app->sources = {scripted, {"NO URL", ""}};
  app->connect_to_source(0);
  app->connect_to_source(1);
  EXPECT_EQ(app->status_text, "Failed to connect");
  EXPECT_FALSE(app->connected());
  EXPECT_EQ(app->selected_source, 1u);
}

// Makes a processed frame of the given size whose data holds `samples` values of 512. `samples`
// may be below width × height × 4: the 4x2 pictures use 32 (4 per pixel), while the too-few test
// uses 16 for 64x64.
std::shared_ptr<const ndi::ProcessedVideoFrame> picture(std::size_t w, std::size_t h, std::size_t samples) {
  auto f = std::make_shared<ndi::ProcessedVideoFrame>();
  f->width = w;
  f->height = h;
  f->data.assign(samples, 512);
  return f;
}

// A picture counts only when the slot holds a new object and the meta's timecode differs from the
// last one counted. The first is uploaded at once, with fps and Mbps still 0. Later pictures of
// the same size reuse the texture.
TEST_F(ViewerTest, CountsPicturesByTimecodeAndUploadsTheFirstAtOnce) {
  test::NullGui gui;
  auto app = make_app();
  app->sources = {scripted};
  app->connect_to_source(0);
  // The picture source's shared cells, which the capture thread normally fills; the test stores
  // into them directly.
  auto& slot = app->picture_source->latest_frame;
  auto& meta = app->picture_source->frame_meta;
  const auto t0 = Clock::now();
  ndi::VideoFrameMeta m;
  m.xres = 4;
  m.yres = 2;
  m.timecode = 1;
  m.conversion_ms = 3;
  slot.store(picture(4, 2, 32));
  meta.store(m);
  app->pick_up_picture(gui.shell().textures(), t0);
  EXPECT_EQ(app->frame_count, 1u);
  EXPECT_EQ(app->status_text, "Active - Frame #1 | 0.0 fps | 0.00 Mbps");
  ASSERT_TRUE(app->video_texture);
  EXPECT_EQ(gui.texture_backend().created, 1);

  app->pick_up_picture(gui.shell().textures(), t0 + std::chrono::milliseconds(5));  // same object: nothing
  EXPECT_EQ(app->frame_count, 1u);
  slot.store(picture(4, 2, 32));  // new object, same timecode: not counted
  app->pick_up_picture(gui.shell().textures(), t0 + std::chrono::milliseconds(10));
  EXPECT_EQ(app->frame_count, 1u);

  // Timecodes 2 to 6 arrive at 250, 500, 750, 1000 and 1250 ms after t0.
  for (int i = 2; i <= 6; ++i) {
    m.timecode = i;
    meta.store(m);
    slot.store(picture(4, 2, 32));
    app->pick_up_picture(gui.shell().textures(), t0 + std::chrono::milliseconds(250 * (i - 1)));
  }
  EXPECT_EQ(app->frame_count, 6u);
  EXPECT_NEAR(app->fps, 4.0f, 0.01f);  // 5 intervals over 1.25 s
  EXPECT_GT(app->mbps, 0.0f);
  EXPECT_EQ(gui.texture_backend().created, 1) << "an unchanged size reuses the texture";
  app->on_exit();
}

// A 64x64 picture with only 16 samples is never uploaded and no texture is made. Two distinct such
// objects yield a single log line.
TEST_F(ViewerTest, PictureWithTooFewSamplesIsNotUploaded) {
  test::NullGui gui;
  auto app = make_app();
  app->sources = {scripted};
  app->connect_to_source(0);
  app->picture_source->latest_frame.store(picture(64, 64, 16));
  ::testing::internal::CaptureStderr();
  app->pick_up_picture(gui.shell().textures(), Clock::now());
  app->picture_source->latest_frame.store(picture(64, 64, 16));
  app->pick_up_picture(gui.shell().textures(), Clock::now());
  const auto lines = ovrex::test::split_lines(::testing::internal::GetCapturedStderr());
  EXPECT_EQ(lines.size(), 1u) << "logged once";
  EXPECT_FALSE(app->video_texture);
  EXPECT_EQ(gui.texture_backend().created, 0);
  app->on_exit();
}

// A scripted 4x2 picture with this timecode.
tc::ScriptedFrame scripted_picture(std::int64_t timecode) {
  // A 4x2 RGBA picture of 32 bytes, each 200, that is 4 bytes per pixel.
  auto frame =
      tc::ScriptedFrame::video_frame(4, 2, NDIlib_FourCC_video_type_RGBA, 16, std::vector<std::uint8_t>(32, 200));
  // The timecode is what pick_up_picture compares to decide whether a picture is new.
  frame.video.timecode = timecode;
  return frame;
}

// Scripts `frame` for the viewer's source, again once taken, and picks up pictures at `at` until
// `arrived` holds: the capture thread does not publish into a slot that a reader holds at that
// moment.
bool deliver(NdiViewerApp& app, framework::TextureRegistry& textures, const std::string& source,
             const tc::ScriptedFrame& frame, Clock::time_point at, const std::function<bool()>& arrived) {
  // The frame is rescripted only when the source's script is empty, so it is never queued twice.
  // Every try picks up at the same `at`, so the rates depend on `at` and not on how many tries it
  // took.
  return test::eventually([&] {
    if (tc::scripted_left(source) == 0) tc::script_capture(source, frame);
    app.pick_up_picture(textures, at);
    return arrived();
  });
}

// True when every level and every peak in the shared meter state is exactly zero (empty vectors
// count as silent). The lock is held across both checks.
bool meters_silent(const NdiViewerApp& app) {
  auto state = app.meter_state->lock();
  const auto loud = [](float v) { return v != 0.0f; };
  return std::none_of((*state).levels.begin(), (*state).levels.end(), loud) &&
         std::none_of((*state).peaks.begin(), (*state).peaks.end(), loud);
}

// After a loss, the frame shows nothing of the old connection: one log line and a waiting status.
// Frame count, rates, latency, texture and meters are all reset, while the receiver stays. On
// return, counting starts again from the first new picture.
TEST_F(ViewerTest, ALostSourceShowsNothingOfItsLostConnectionAndIsCountedAfreshWhenItReturns) {
  using namespace std::chrono_literals;
  test::NullGui gui;
  auto& textures = gui.shell().textures();
  // One loopback connection for the scripted source, so the receiver treats it as connected.
  tc::set_connections(scripted.name, 1);
  auto app = make_app();
  app->sources = {scripted};
  app->connect_to_source(0);
  const auto t0 = Clock::now();
  // Binds `deliver` to this app, its textures and the scripted source.
  const auto deliver = [&](const tc::ScriptedFrame& frame, Clock::time_point at, const std::function<bool()>& arrived) {
    return viewer::deliver(*app, textures, scripted.name, frame, at, arrived);
  };

  // Sound and pictures: metered, counted, measured, shown.
  ASSERT_TRUE(deliver(tc::ScriptedFrame::audio_frame(48000, 2, 480, 480 * 4, std::vector<float>(960, 0.5f)), t0,
                      [&] { return !meters_silent(*app); }));
  // Six pictures 300 ms apart, each awaited until frame_count equals its timecode.
  for (std::uint32_t i = 1; i <= 6; ++i) {
    ASSERT_TRUE(deliver(scripted_picture(i), t0 + i * 300ms, [&] { return app->frame_count == i; }));
  }
  app->latency_peak_ms = 4;  // as the frames drawn meanwhile would have noted
  app->latency_history = {4, 4};
  ASSERT_GT(app->fps, 0.0f);
  ASSERT_GT(app->mbps, 0.0f);
  ASSERT_TRUE(app->status_text.starts_with("Active - Frame #6 | ")) << app->status_text;

  // One more picture, and the connection is lost before any frame takes it.
  tc::script_capture(scripted.name, scripted_picture(7));
  // Picture 7 is already queued; dropping connections to 0 and scripting a status change lets the
  // capture thread notice the loss.
  tc::set_connections(scripted.name, 0);
  tc::script_capture(scripted.name, tc::ScriptedFrame::status_change());
  // Waits until the capture thread has counted exactly one loss before any frame runs.
  ASSERT_TRUE(test::eventually([&] { return app->picture_source->connection_losses.load() == 1; }));
  ::testing::internal::CaptureStderr();
  const auto lost_at = t0 + 3s;
  // Three frames after the loss, yet the loss is reported once.
  for (int i = 0; i < 3; ++i) app->pick_up_picture(textures, lost_at + i * 100ms);
  EXPECT_EQ(test::split_lines(::testing::internal::GetCapturedStderr()),
            std::vector<std::string>{
                "[Debug Viewer] Connection to \"STUDIO (Scripted)\" lost; waiting for it to return"});
  EXPECT_EQ(app->status_text, "Connection lost: STUDIO (Scripted) - waiting for it to return");
  EXPECT_EQ(app->frame_count, 0u) << "the lost connection's last picture is not taken";
  EXPECT_FALSE(app->frame_info);
  EXPECT_EQ(app->fps, 0.0f);
  EXPECT_EQ(app->mbps, 0.0f);
  EXPECT_TRUE(app->latency_history.empty());
  EXPECT_EQ(app->latency_peak_ms, 0.0f);
  EXPECT_FALSE(app->video_texture);
  EXPECT_TRUE(meters_silent(*app));
  EXPECT_TRUE(app->connected()) << "the receiver stays, waiting for its source";

  // The source returns: its new frames are counted from the first.
  tc::set_connections(scripted.name, 1);
  // Back to one connection, announced to the receiver by a status change.
  tc::script_capture(scripted.name, tc::ScriptedFrame::status_change());
  ::testing::internal::CaptureStderr();
  // Picture 8, five seconds after the loss, is counted as frame 1.
  ASSERT_TRUE(deliver(scripted_picture(8), lost_at + 5s, [&] { return app->frame_count == 1; }));
  EXPECT_EQ(test::split_lines(::testing::internal::GetCapturedStderr()),
            std::vector<std::string>{"[Debug Viewer] Receiving \"STUDIO (Scripted)\" again"});
  ASSERT_TRUE(app->frame_info);
  EXPECT_EQ(app->frame_info->timecode, 8);
  EXPECT_TRUE(app->status_text.starts_with("Active - Frame #1 | 0.0 fps | ")) << app->status_text;
  EXPECT_TRUE(app->video_texture);
  app->on_exit();
}

// The text of each StatLine in order, for comparing panel contents.
std::vector<std::string> texts(const std::vector<StatLine>& lines) {
  std::vector<std::string> out;
  for (const StatLine& line : lines) out.push_back(line.text);
  return out;
}

// The performance panel and statistics show differences from the last sample taken before the
// loss. Rates after the return are measured from the first new picture, and latency is reset.
TEST_F(ViewerTest, EveryFigureOfAReturnedSourceCountsOnlyItsNewConnection) {
  using namespace std::chrono_literals;
  using ::testing::Contains;
  test::NullGui gui;
  auto& textures = gui.shell().textures();
  // A manual clock drives the receiver's counter sampling, so samples happen only when the test
  // advances it.
  ManualClock receiver_clock;
  tc::set_connections(scripted.name, 1);
  auto app = make_app(&receiver_clock);
  app->sources = {scripted};
  app->connect_to_source(0);
  const auto deliver = [&](std::int64_t timecode, Clock::time_point at, std::uint32_t count) {
    return viewer::deliver(*app, textures, scripted.name, scripted_picture(timecode), at,
                           [&] { return app->frame_count == count; });
  };
  // The runtime's counters as the receiver's next sample (five seconds on) finds them; the slot
  // is not read meanwhile (a read at the moment of the sample would make the thread skip it).
  const auto counters_sampled = [&](std::int64_t video, std::int64_t audio, std::int64_t dropped_video) {
    // Totals and drops are given as video, audio and metadata, matching the "video= audio= meta="
    // lines below.
    tc::Performance counters;
    counters.total = {video, audio, 0};
    counters.dropped = {dropped_video, 1, 0};
    tc::set_performance(scripted.name, counters);
    // Notes the sample count, then moves the receiver's clock 5 s forward. It then waits for a new
    // sample and two more captures, so the sample has been published before the slot is next read.
    const std::uint64_t samples = tc::call_count(tc::Call::RecvGetPerformance);
    receiver_clock.advance(5s);
    const std::uint64_t captures = tc::call_count(tc::Call::RecvCapture);
    return test::eventually([&] { return tc::call_count(tc::Call::RecvGetPerformance) > samples; }) &&
           test::eventually([&] { return tc::call_count(tc::Call::RecvCapture) >= captures + 2; });
  };

  // The first connection: six pictures, 300 ms apart, and the receiver's counters.
  const auto t0 = Clock::now();
  for (std::uint32_t i = 1; i <= 6; ++i) ASSERT_TRUE(deliver(i, t0 + i * 300ms, i));
  // First connection's sample: 100 video and 200 audio frames, 4 video and 1 audio dropped.
  ASSERT_TRUE(counters_sampled(100, 200, 4));
  ASSERT_THAT(texts(performance_box_lines(app->stats_input())), Contains("⚠ Drop: V:4 A:1"));

  // Lost, and back five seconds later; the runtime counted on meanwhile.
  tc::set_connections(scripted.name, 0);
  tc::script_capture(scripted.name, tc::ScriptedFrame::status_change());
  ASSERT_TRUE(test::eventually([&] { return app->picture_source->connection_losses.load() == 1; }));
  const auto lost_at = t0 + 3s;
  app->pick_up_picture(textures, lost_at);
  ASSERT_TRUE(app->waiting_for_lost_source());
  tc::set_connections(scripted.name, 1);
  tc::script_capture(scripted.name, tc::ScriptedFrame::status_change());
  // Sample after the return: the panel shows 130 − 100 = 30 video, 260 − 200 = 60 audio, 6 − 4 = 2
  // and 1 − 1 = 0 dropped.
  ASSERT_TRUE(counters_sampled(130, 260, 6));
  const auto back_at = lost_at + 5s;
  ASSERT_TRUE(deliver(100, back_at, 1));
  EXPECT_FALSE(app->waiting_for_lost_source());

  // Its first picture: no rate yet (the time spent waiting is no part of it), and only the counts
  // of the new connection.
  EXPECT_EQ(app->mbps, 0.0f) << "no bit rate in the first second";
  EXPECT_EQ(app->fps, 0.0f);
  EXPECT_EQ(app->status_text, "Active - Frame #1 | 0.0 fps | 0.00 Mbps");
  const StatsInput first = app->stats_input();
  EXPECT_EQ(texts(performance_box_lines(first)),
            (std::vector<std::string>{"NDI® Performance", "RX: V:30 A:60", "⚠ Drop: V:2 A:0"}));
  EXPECT_THAT(texts(video_stats_lines(first)), Contains("  Frames: video=30 audio=60 meta=0"));
  EXPECT_THAT(texts(video_stats_lines(first)), Contains("  Dropped: video=2 audio=0 meta=0"));
  EXPECT_TRUE(app->latency_history.empty());
  EXPECT_EQ(app->latency_peak_ms, 0.0f);

  // Five more, 300 ms apart: the rates are those of the new pictures alone (each of 32 samples
  // of two bytes), the bit rate measured from the first of them.
  for (std::uint32_t i = 1; i <= 5; ++i) ASSERT_TRUE(deliver(100 + i, back_at + i * 300ms, 1 + i));
  // Pictures at 0, 0.3, …, 1.5 s after back_at give 5 intervals over 1.5 s, about 3.33 fps.
  EXPECT_NEAR(app->fps, 5 / 1.5f, 0.01f);
  // 5 × 64 bytes × 8 bits = 2560 bits over 1.2 s gives about 0.00213 Mbps; 64 bytes is 32 samples
  // of two bytes.
  EXPECT_NEAR(app->mbps, 5 * 64 * 8 / 1.2e6f, 1e-6f) << "the bytes of the five pictures up to 1.2 s after the first, over those 1.2 s";
  app->on_exit();
}

// With PTZ supported by the loopback source, connecting yields a ptz_handle, and one zoom-speed
// command arrives as one command at the source.
TEST_F(ViewerTest, PtzCommandsReachTheSource) {
  tc::set_ptz_supported(scripted.name, true);
  auto app = make_app();
  app->sources = {scripted};
  app->connect_to_source(0);
  ASSERT_TRUE(app->ptz_handle);
  EXPECT_TRUE(app->ptz_handle->send(ndi::ptz::ZoomSpeed{0.5f}));
  EXPECT_EQ(tc::take_ptz_commands(scripted.name).size(), 1u);
  app->on_exit();
}

}  // namespace
}  // namespace ovrex::viewer
