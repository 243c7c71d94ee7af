// The state documents over HTTP on a known engine state, and the main loop's command step.

#include <gmock/gmock.h>

#include "config/multiviewer_config.h"
#include "web/command_handlers.h"
#include "web_engine_fixture.h"

namespace ovrex::web::test {
namespace {

using core::test::TestSender;
using namespace std::chrono_literals;
using ::testing::HasSubstr;

// Checks the JSON state documents the web layer serves (status, sources, snapshot, viewers and
// launchpads) against engine states set by hand on app. Whole bodies are compared where key order
// and number formatting matter, and substrings elsewhere. Tests start the engine, discover test
// senders and assign sources over HTTP, then write fields such as frame_info, captions or config
// directly before reading the documents. Further tests hold the database lock to make the
// launchpad-backed documents fail with 500, and check that a document answered through the command
// queue is published for later requests with no main loop running. Others drive WebState::update
// by hand with a filled command queue to check order and late replies.
class StateDocuments : public WebEngineTest {
 protected:
  // One stored launchpad ("Launchpad 1") and no other.
  void keep_one_launchpad() {
    // load must succeed before the deletes, and each of Launchpads 2 to 6 must exist by then,
    // since every delete is asserted.
    auto database = db();
    ASSERT_TRUE(config::MultiviewerConfig::load(database));
    for (int i = 2; i <= 6; ++i) ASSERT_TRUE(database.delete_launchpad("Launchpad " + std::to_string(i)));
  }
};

// A 1920x1080 picture at n/d frames per second: 30000/1001 is shown as 29.97003 in the snapshot
// and as 29.970029830932617 in the viewers document, and d = 0 reads as 0.0.
ndi::VideoFrameMeta frame_info(std::int32_t n, std::int32_t d) {
  ndi::VideoFrameMeta meta;
  meta.xres = 1920;
  meta.yres = 1080;
  meta.frame_rate_n = n;
  meta.frame_rate_d = d;
  return meta;
}

TEST_F(StateDocuments, DocumentsDescribeAKnownEngineState) {
  keep_one_launchpad();
  // A source that sends no frame: no picture is taken, whenever the receiver would have had one.
  TestSender alpha("Alpha", std::nullopt, TestSender::Sends::Nothing);
  start();
  discover(*app);
  // Exactly one source must have been found, so its url can be read from sources[0].
  ASSERT_EQ(app->sources.size(), 1u);
  const std::string name = alpha.full_name();
  const std::string url = app->sources[0].url;

  // Viewers 0 to 2 get the source; viewer 3 stays unassigned.
  for (const char* v : {"0", "1", "2"}) {
    EXPECT_EQ(call("POST", std::string("/api/viewers/") + v, R"({"source":")" + name + R"("})").body, R"({"ok":true})");
  }
  // Known picture information on the three connected viewers; the fourth has no connection, so
  // what it holds is not shown; no active launchpad; a hole after the first slot.
  app->viewers[0].frame_info = frame_info(30000, 1001);
  app->viewers[1].frame_info = frame_info(25, 1);
  // A zero denominator must not be divided by: the documents report this viewer at 0.0 fps.
  app->viewers[2].frame_info = frame_info(25, 0);
  // Viewer 3 holds picture information without a connection, yet the documents still report its
  // resolution and fps as null.
  app->viewers[3].frame_info = frame_info(25, 1);
  app->active_launchpad.reset();
  // The extra empty slot appears as null after Alpha's [url, name] pair in source_slots.
  app->source_slots.push_back(std::nullopt);
  app->config.output_name = "Program";
  app->config.iso_output_dir = "/rec";
  app->config.iso_show_id = "show";

  // The status keys come in alphabetical order, as do those of the viewers and launchpads
  // documents.
  EXPECT_EQ(call("GET", "/api/status").body,
            R"({"enable_16ch_audio":false,"launchpad":"","layout":"2x2","output_decklink":false,)"
            R"("output_ndi":true,"projected_viewer":null,"version":"1.0.88","viewer_count":4,"webrtc":false})");

  EXPECT_EQ(call("GET", "/api/sources").body, R"({"sources":[{"name":")" + name + R"(","url":")" + url + R"("}]})");

  // The tail shared by all four snapshot records: the sender sends no frames, so estimated_fps and
  // frame_count stay at zero even on the connected viewers.
  const std::string viewer = R"(,"tally":"none","bandwidth_mode":"global","estimated_fps":0.0,"frame_count":0})";
  // The snapshot keeps its own key order rather than the alphabetical one, and it counts 3
  // connected viewers out of 4.
  EXPECT_EQ(call("GET", "/api/snapshot").body,
            R"({"version":"1.0.88","layout":"2x2","active_launchpad":null,"viewer_count":4,"connected_viewers":3,)"
            R"("sources":[{"name":")" + name + R"(","url":")" + url + R"("}],"source_count":1,)"
            R"("source_slots":[[")" + url + R"(",")" + name + R"("],null],"viewers":[)"
            R"({"index":0,"source":")" + name + R"(","connected":true,"resolution":"1920x1080","fps":29.97003)" + viewer +
            R"(,{"index":1,"source":")" + name + R"(","connected":true,"resolution":"1920x1080","fps":25.0)" + viewer +
            R"(,{"index":2,"source":")" + name + R"(","connected":true,"resolution":"1920x1080","fps":0.0)" + viewer +
            R"(,{"index":3,"source":null,"connected":false,"resolution":null,"fps":null)" + viewer + "],"
            R"("launchpads":[{"name":"Launchpad 1","layout":"2x2","active":false,"output_ndi":false,)"
            R"("output_decklink":false,"disabled":false}],"routes":[],)"
            R"("output_bridges":[{"name":"Launchpad 1","layout":"2x2","enabled":false,"start_error":null}],)"
            R"("output_enabled":false,"output_fps":30,"output_name":"Program","output_ndi":true,)"
            R"("output_decklink":false,"webrtc":false,"enable_16ch_audio":false,"iso_enabled":false,)"
            R"("iso_output_dir":"/rec","iso_show_id":"show","iso_record_audio":true,)"
            R"("discovery_method":"mDNS","finder_recreate_count":0})");

  // The tail shared by each record in the viewers document: eight stereo-pair flags, all true, and
  // no tally.
  const std::string pairs = R"("stereo_pairs":[true,true,true,true,true,true,true,true],"tally":"none"})";
  EXPECT_EQ(call("GET", "/api/viewers").body,
            R"({"viewers":[)"
            R"({"assignable":true,"audio_output":false,"bandwidth_mode":"global","caption":null,"connected":true,)"
            R"("fps":29.970029830932617,"index":0,"ptz_supported":false,"resolution":"1920x1080","source":")" +
                name + R"(",)" + pairs +
                R"(,{"assignable":true,"audio_output":false,"bandwidth_mode":"global","caption":null,)"
                R"("connected":true,"fps":25.0,"index":1,"ptz_supported":false,"resolution":"1920x1080",)"
                R"("source":")" + name + R"(",)" +
                pairs +
                R"(,{"assignable":true,"audio_output":false,"bandwidth_mode":"global","caption":null,)"
                R"("connected":true,"fps":0.0,"index":2,"ptz_supported":false,"resolution":"1920x1080",)"
                R"("source":")" + name + R"(",)" +
                pairs +
                R"(,{"assignable":true,"audio_output":false,"bandwidth_mode":"global","caption":null,)"
                R"("connected":false,"fps":null,"index":3,"ptz_supported":false,"resolution":null,)"
                R"("source":null,)" +
                pairs + "]}");

  // The one launchpad left by keep_one_launchpad, inactive because active_launchpad was reset.
  EXPECT_EQ(call("GET", "/api/launchpads").body,
            R"({"launchpads":[{"active":false,"audio_source":{"embedded":true,"external":null},"disabled":false,)"
            R"("dock_meter_strip":false,"layout":"2x2","name":"Launchpad 1","output_decklink":false,)"
            R"("output_ndi":false}]})");
}

TEST_F(StateDocuments, ActiveLaunchpadSwitchesAndCaptionsShowInTheDocuments) {
  keep_one_launchpad();
  TestSender alpha("Alpha");
  start();
  discover(*app);
  ASSERT_EQ(call("POST", "/api/viewers/1", R"({"source":")" + alpha.full_name() + R"("})").status, 200);
  ASSERT_EQ(call("POST", "/api/viewers/1/caption", R"({"caption":"Cam 1"})").status, 200);
  // Viewer 1 becomes the audio output, which the viewers document reports as audio_output true.
  ASSERT_EQ(call("POST", "/api/audio/output", R"({"viewer":1})").status, 200);
  // Both output switches of the launchpad, while the global output switch is off.
  ASSERT_EQ(call("POST", "/api/launchpad/ndi", R"({"name":"Launchpad 1","enabled":true})").status, 200);
  ASSERT_EQ(call("POST", "/api/launchpad/decklink", R"({"name":"Launchpad 1","enabled":true})").status, 200);
  // The global switch is turned off after the per-launchpad switches, and the launchpad records
  // must still show both outputs on.
  app->config.output_launchpads_enabled = false;

  EXPECT_THAT(call("GET", "/api/status").body, HasSubstr(R"("launchpad":"Launchpad 1")"));
  const std::string snapshot = call("GET", "/api/snapshot").body;
  EXPECT_THAT(snapshot, HasSubstr(R"("active_launchpad":"Launchpad 1")"));
  EXPECT_THAT(snapshot, HasSubstr(R"("launchpads":[{"name":"Launchpad 1","layout":"2x2","active":true,)"
                                  R"("output_ndi":true,"output_decklink":true,"disabled":false}])"));
  const std::string viewers = call("GET", "/api/viewers").body;
  EXPECT_THAT(viewers, HasSubstr(R"({"assignable":true,"audio_output":true,"bandwidth_mode":"global",)"
                                 R"("caption":"Cam 1","connected":true,)"));
  EXPECT_THAT(call("GET", "/api/launchpads").body,
              HasSubstr(R"("layout":"2x2","name":"Launchpad 1","output_decklink":true,"output_ndi":true})"));
}

// The first viewer's record of a snapshot or viewers document.
std::string first_viewer(const std::string& document) {
  // Starts after the 11-character key "viewers":[ and ends at the first closing brace, which
  // closes the first record since viewer records hold no nested object; a document without the key
  // gives an empty string.
  const std::size_t from = document.find(R"("viewers":[)");
  if (from == std::string::npos) return {};
  const std::size_t start = from + 11;
  return document.substr(start, document.find('}', start) + 1 - start);
}

TEST_F(StateDocuments, AViewerLeftWithoutAConnectionReportsNoTallyAndNoPicture) {
  {
    auto database = db();
    ASSERT_TRUE(config::MultiviewerConfig::load(database));
    for (int i = 3; i <= 6; ++i) ASSERT_TRUE(database.delete_launchpad("Launchpad " + std::to_string(i)));
  }
  TestSender camera("Camera PGM");  // a name that says program: its tally until it reports one
  start();
  discover(*app);
  const std::string assign = R"({"source":")" + camera.full_name() + R"("})";
  // Advances the test clock half a second at a time and picks up frames until viewer 0 has picture
  // information, taken frames and a measured rate. It then expects the 16x8 picture at 100 fps
  // with the program tally in both documents.
  const auto shows_the_camera = [&] {
    const bool measured = core::test::eventually([&] {
      clock.advance(500ms);
      app->pick_up_viewer_frames();
      const core::MultiviewerViewer& viewer = app->viewers[0];
      return viewer.frame_info && viewer.frames_taken > 0 && viewer.estimated_fps > 0.0f;
    });
    EXPECT_TRUE(measured);
    EXPECT_THAT(call("GET", "/api/snapshot").body,
                HasSubstr(R"("connected":true,"resolution":"16x8","fps":100.0,"tally":"program",)"));
    EXPECT_THAT(call("GET", "/api/viewers").body, HasSubstr(R"("connected":true,"fps":100.0,)"));
  };
  // after labels each failed check with the step it followed.
  const auto reports_nothing = [&](const std::string& after) {
    EXPECT_EQ(first_viewer(call("GET", "/api/snapshot").body),
              R"({"index":0,"source":null,"connected":false,"resolution":null,"fps":null,"tally":"none",)"
              R"("bandwidth_mode":"global","estimated_fps":0.0,"frame_count":0})")
        << after;
    EXPECT_EQ(first_viewer(call("GET", "/api/viewers").body),
              R"({"assignable":true,"audio_output":false,"bandwidth_mode":"global","caption":null,)"
              R"("connected":false,"fps":null,"index":0,"ptz_supported":false,"resolution":null,"source":null,)"
              R"("stereo_pairs":[true,true,true,true,true,true,true,true],"tally":"none"})")
        << after;
    // What the window's tile and caption read.
    const core::MultiviewerViewer& viewer = app->viewers[0];
    // The in-memory viewer must drop its tally, picture information and rate as well, not only the
    // documents.
    EXPECT_EQ(viewer.tally, nullptr) << after;
    EXPECT_FALSE(viewer.frame_info.has_value()) << after;
    EXPECT_EQ(viewer.estimated_fps, 0.0f) << after;
  };

  ASSERT_EQ(call("POST", "/api/viewers/0", assign).status, 200);
  shows_the_camera();
  // Clearing the viewer is the first way to lose the connection.
  ASSERT_EQ(call("DELETE", "/api/viewers/0").status, 200);
  reports_nothing("after the viewer was cleared");

  ASSERT_EQ(call("POST", "/api/viewers/0", assign).status, 200);
  shows_the_camera();
  // Switching to Launchpad 2, kept by the deletes above and holding no sources, is the second way.
  ASSERT_EQ(call("POST", "/api/launchpad", R"({"name":"Launchpad 2"})").status, 200);
  ASSERT_EQ(app->active_launchpad, "Launchpad 2");
  reports_nothing("after a switch to a launchpad without sources");
}

TEST_F(StateDocuments, LaunchpadDocumentsAnswer500WhileTheStoreCannotBeRead) {
  start();
  {
    // Holds the database locked for this block, so reading the stored launchpads fails with a
    // database-is-locked error.
    core::test::ExclusiveLock lock(*app);
    for (const char* target : {"/api/snapshot", "/api/launchpads"}) {
      const HttpReply reply = call("GET", target);
      EXPECT_EQ(reply.status, 500) << target;
      EXPECT_THAT(reply.body, HasSubstr(R"({"error":"Failed to read launchpads: database is locked)")) << target;
    }
    EXPECT_EQ(call("GET", "/api/status").status, 200) << "documents without stored launchpads are served";
  }
  // Once the lock is released, the same documents are served again.
  EXPECT_EQ(call("GET", "/api/snapshot").status, 200);
  EXPECT_EQ(call("GET", "/api/launchpads").status, 200);
}

TEST_F(StateDocuments, PublishedDocumentsAreTheCommandsOwnAndFollowEveryChange) {
  start();
  for (const std::string path : {"/api/status", "/api/sources", "/api/viewers"}) {
    const HttpReply queued = call("GET", path);  // the first request goes through the queue
    ASSERT_EQ(queued.status, 200) << path;
    web->update(*app);  // the next frame publishes the document
    // No main loop runs now: only a published document can answer.
    auto published = http(port, "GET", path);
    ASSERT_TRUE(published.has_value()) << path;
    EXPECT_EQ(published->status, 200) << path;
    // The published copy must match the queued answer byte for byte and be sent as JSON.
    EXPECT_EQ(published->body, queued.body) << path;
    EXPECT_EQ(published->header("Content-Type"), "application/json") << path;
  }
  // A layout change must also refresh the published copy: 3x3 means 9 viewers.
  EXPECT_EQ(call("POST", "/api/layout", R"({"name":"3x3"})").body, R"({"ok":true})");
  EXPECT_THAT(call("GET", "/api/status").body, HasSubstr(R"("layout":"3x3")"));
  auto published = http(port, "GET", "/api/status");
  ASSERT_TRUE(published.has_value());
  EXPECT_THAT(published->body, HasSubstr(R"("viewer_count":9)"));
}

TEST_F(StateDocuments, QueuedCommandsRunInOneStepInQueueOrder) {
  start();
  // The fixture's web server is stopped, so only this test's WebState handles commands.
  web->stop();
  // A state whose queue this test fills by hand, as the HTTP thread would.
  auto [sender, receiver] = make_command_queue();
  WebState state(loopback_options());
  state.command_rx = std::make_unique<PoisonMutex<CommandReceiver>>(std::move(receiver));
  std::vector<ReplyReceiver> replies;
  // sender is bound explicitly because a structured binding cannot be captured by a lambda before
  // C++20. Each command carries the sending half of a fresh reply channel, and the receiving
  // halves are kept in queue order.
  const auto queue = [&, &sender = sender](WebCommandArgs args) {
    auto [tx, rx] = make_reply_channel();
    ASSERT_TRUE(sender.send(WebCommand{std::move(args), std::move(tx)}));
    replies.push_back(std::move(rx));
  };
  queue(cmd::SetLayout{"3x3"});
  queue(cmd::Status{});
  queue(cmd::SetLayout{"1x1"});

  // One update must run all three commands in queue order: Status sees the 3x3 layout set by the
  // first command, and the last leaves 1x1 with one viewer.
  state.update(*app);
  // A deadline of now accepts only replies already sent, so every answer must have been given
  // inside update; a missing one turns into status 0 and fails the checks.
  const auto deadline = std::chrono::steady_clock::now();
  std::vector<WebResponse> answers;
  for (ReplyReceiver& rx : replies) answers.push_back(rx.recv_until(deadline).value_or(WebResponse{0, {}}));
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(answers[0], (WebResponse{200, R"({"ok":true})"}));
  EXPECT_THAT(answers[1].body, HasSubstr(R"("layout":"3x3")"));
  EXPECT_THAT(answers[1].body, HasSubstr(R"("viewer_count":9)"));
  EXPECT_EQ(answers[2], (WebResponse{200, R"({"ok":true})"}));
  EXPECT_EQ(app->config.layout.name(), "1x1");
  EXPECT_EQ(app->viewers.size(), 1u);
  state.command_rx.reset();
}

TEST_F(StateDocuments, InactiveStateReturnsAtOnceAndAnsweredLateCommandsStillTakeEffect) {
  start();
  // Without a command receiver, the update has nothing to take and returns at once.
  WebState inactive(loopback_options());
  inactive.update(*app);  // nothing to do, nothing done

  // The requester has stopped waiting: the command still runs, its reply goes nowhere.
  auto [sender, receiver] = make_command_queue();
  WebState state(loopback_options());
  state.command_rx = std::make_unique<PoisonMutex<CommandReceiver>>(std::move(receiver));
  {
    // The reply receiver is dropped at the end of this block, before update runs.
    auto [tx, rx] = make_reply_channel();
    ASSERT_TRUE(sender.send(WebCommand{cmd::SetLayout{"3x3"}, std::move(tx)}));
  }
  state.update(*app);
  // The layout still changes, although nobody received the reply.
  EXPECT_EQ(app->config.layout.name(), "3x3");
  state.command_rx.reset();
}

}  // namespace
}  // namespace ovrex::web::test
