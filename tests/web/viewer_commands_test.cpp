// The viewer and audio-output commands over HTTP against a running engine with test sources.

#include <gmock/gmock.h>

#include <nlohmann/json.hpp>

#include "config/multiviewer_config.h"
#include "web_engine_fixture.h"

namespace ovrex::web::test {
namespace {

using core::test::TestSender;
namespace tc = ndi_loopback::test;

// Drives the viewer, projection, audio-output, stereo-pair and layout commands through call()
// against an engine the fixture starts. Each test checks the answer body and the engine state left
// behind, and often also the config reloaded from the database. Sources come from TestSender
// objects that discover() makes visible, and one test makes receiver creation fail through the
// loopback test hooks. Several tests set engine fields directly to reach states the API alone does
// not produce, such as a monitored viewer or a stale source slot.
constexpr const char* kOk = R"({"ok":true})";

// Builds the body the assign command takes, with the name placed as the value of "source".
std::string source_body(const std::string& name) { return R"({"source":")" + name + R"("})"; }

class ViewerCommands : public WebEngineTest {};

TEST_F(ViewerCommands, ViewerIndexBeyondTheLayoutIsRefusedByEveryViewerCommand) {
  TestSender alpha("Alpha");
  start();
  discover(*app);
  // Every command must answer with exactly this body, keys in this order.
  const std::string out_of_range = R"({"error":"Viewer index out of range","ok":false})";
  // Index 9 lies past the four viewers checked below, so each request must be refused before it
  // opens a receiver or sets the projection or the audio output.
  const std::vector<std::tuple<std::string, std::string, std::string>> requests{
      {"POST", "/api/viewers/9", source_body(alpha.full_name())},
      {"POST", "/api/viewers/9/bandwidth", R"({"mode":"full"})"},
      {"DELETE", "/api/viewers/9", ""},
      {"POST", "/api/viewers/9/caption", R"({"caption":"x"})"},
      {"POST", "/api/project/9", ""},
      {"POST", "/api/audio/output", R"({"viewer":9})"},
      {"PATCH", "/api/viewers/9/stereo_pairs", R"({"pairs":[true,true,true,true,true,true,true,true]})"},
  };
  for (const auto& [method, target, body] : requests) {
    const HttpReply reply = call(method, target, body);
    EXPECT_EQ(reply.status, 400) << method << " " << target;
    EXPECT_EQ(reply.body, out_of_range) << method << " " << target;
  }
  EXPECT_EQ(app->viewers.size(), 4u);
  EXPECT_EQ(receivers(*app), 0u);
  // Neither the projection nor the audio output may have been set by the refused requests.
  EXPECT_FALSE(app->projected_viewer || app->audio_output_viewer);
}

TEST_F(ViewerCommands, AssigningShareTheReceiverAndBandwidthOfAViewerShowingTheSameSource) {
  TestSender alpha("Alpha");
  start();
  discover(*app);
  ASSERT_EQ(call("POST", "/api/viewers/0", source_body(alpha.full_name())).body, kOk);
  ASSERT_EQ(call("POST", "/api/viewers/0/bandwidth", R"({"mode":"proxy"})").body, kOk);
  // The proxy mode maps to the Lowest bandwidth.
  ASSERT_EQ(app->viewers[0].bandwidth_override, ndi::NdiBandwidth::Lowest);
  // The forced reconnection is completed by the frame duties.
  app->run_pending_connects();

  // Viewer 1 takes over viewer 0's media key and bandwidth instead of opening a receiver of its
  // own, so the receiver count stays at one.
  EXPECT_EQ(call("POST", "/api/viewers/1", source_body(alpha.full_name())).body, kOk);
  EXPECT_EQ(app->viewers[1].bandwidth_override, ndi::NdiBandwidth::Lowest);
  EXPECT_EQ(app->viewers[1].media_key, app->viewers[0].media_key);
  EXPECT_EQ(receivers(*app), 1u);
  // quadrant_sources is indexed by viewer, so entry 1 holds viewer 1's stored choice.
  EXPECT_EQ(db().load_config().value().quadrant_sources.at(1), alpha.full_name());
}

TEST_F(ViewerCommands, AssigningAnUndiscoveredSourceIsNotFoundAndResetsTheBandwidthChoice) {
  start();
  // Set directly so the test can show that a failed assign clears it.
  app->viewers[2].bandwidth_override = ndi::NdiBandwidth::Highest;
  const HttpReply reply = call("POST", "/api/viewers/2", source_body("Nowhere"));
  EXPECT_EQ(reply.status, 404);
  EXPECT_EQ(reply.body, R"({"error":"Source not found","ok":false})");
  EXPECT_EQ(app->viewers[2].bandwidth_override, std::nullopt);
  // No media key: the viewer was not connected to anything.
  EXPECT_FALSE(app->viewers[2].media_key);
}

TEST_F(ViewerCommands, ASourceRestartedOnANewAddressIsAssignedByNameWithinOneRefresh) {
  auto first = std::make_unique<TestSender>("Alpha");
  start();
  discover(*app);
  ASSERT_EQ(app->source_slots.size(), 1u);
  const std::string old_url = app->source_slots[0]->url;
  first.reset();
  TestSender again("Alpha");
  discover(*app);  // one refresh: the old slot is kept for a while beside the new one
  ASSERT_EQ(app->source_slots.size(), 2u);
  ASSERT_TRUE(app->source_slots[0] && app->source_slots[1]);
  // The new slot has to differ in address for the name lookup below to matter.
  ASSERT_NE(app->source_slots[1]->url, old_url) << "the restarted source has a new address";
  EXPECT_FALSE(app->source_slots[0]->present);

  // Assigned by name, the viewer lands on slot 1 with the new address, not on the stale slot 0
  // that has the same name.
  EXPECT_EQ(call("POST", "/api/viewers/0", source_body(again.full_name())).body, kOk);
  EXPECT_EQ(app->viewers[0].source_index, 1u);
  // A media key is the prefix url:: followed by the slot's address.
  EXPECT_EQ(app->viewers[0].media_key, "url::" + app->source_slots[1]->url);
  EXPECT_EQ(receivers(*app), 1u);
}

TEST_F(ViewerCommands, AssigningASourceThatCannotBeConnectedAnswersAnErrorAndConnectsNothing) {
  auto alpha = std::make_unique<TestSender>("Alpha");
  TestSender bravo("Bravo");
  start();
  discover(*app);
  const std::string gone = alpha->full_name();
  alpha.reset();
  discover(*app);
  ASSERT_EQ(app->source_slots.size(), 2u) << "the slot of the source that left is kept";

  // The slot of a source that left is kept but not present, and assigning it answers not found
  // instead of trying to connect.
  const HttpReply left = call("POST", "/api/viewers/0", source_body(gone));
  EXPECT_EQ(left.status, 404);
  EXPECT_EQ(left.body, R"({"error":"Source not found","ok":false})");

  // Receiver creation fails only for the next call; it is switched back right after, so later
  // calls and tests connect normally.
  tc::set_create_fails(tc::Kind::Receiver, true);
  const HttpReply refused = call("POST", "/api/viewers/1", source_body(bravo.full_name()));
  tc::set_create_fails(tc::Kind::Receiver, false);
  EXPECT_EQ(refused.status, 500);
  EXPECT_EQ(refused.body, R"({"error":"Failed to connect viewer to source","ok":false})");

  EXPECT_FALSE(app->viewers[0].media_key);
  EXPECT_FALSE(app->viewers[1].media_key);
  EXPECT_EQ(receivers(*app), 0u);
  const auto stored = db().load_config().value().quadrant_sources;
  // The stored list may be empty, or may hold no value for viewer 0.
  EXPECT_TRUE(stored.empty() || !stored.at(0)) << "nothing stored for the source that left";
}

TEST_F(ViewerCommands, AProgramOutputOfThisMultiviewerIsNotListedAndAssigningItIsRefused) {
  // Seeds the launchpads Page 1 and Page 2 under the name Studio, so the sender Studio - Page 2
  // matches one of this multiviewer's program outputs.
  seed_launchpads({"Page 1", "Page 2"}, "Studio");
  TestSender page2("Studio - Page 2"), alpha("Alpha");
  start();
  discover(*app);
  const nlohmann::json listed = nlohmann::json::parse(call("GET", "/api/sources").body);
  // Only Alpha may be listed; the program-output sender is left out.
  ASSERT_EQ(listed["sources"].size(), 1u) << listed.dump();
  EXPECT_EQ(listed["sources"][0]["name"], alpha.full_name());

  app->viewers[1].bandwidth_override = ndi::NdiBandwidth::Highest;
  // The refusal must hold for the sender's full name, the bare output name and the prefix alone.
  for (const std::string& name : {page2.full_name(), std::string("Studio - Page 2"), std::string("Studio")}) {
    const HttpReply reply = call("POST", "/api/viewers/1", source_body(name));
    EXPECT_EQ(reply.status, 400) << name;
    EXPECT_EQ(reply.body, R"({"error":"Source is a program output of this multiviewer","ok":false})") << name;
  }
  EXPECT_FALSE(app->viewers[1].media_key);
  EXPECT_EQ(app->viewers[1].bandwidth_override, ndi::NdiBandwidth::Highest) << "a refused request changes nothing";
  EXPECT_EQ(receivers(*app), 0u);
}

TEST_F(ViewerCommands, BandwidthOfOneViewerReconnectsEveryViewerOfThatSource) {
  TestSender alpha("Alpha");
  start();
  discover(*app);
  ASSERT_EQ(call("POST", "/api/viewers/0", source_body(alpha.full_name())).body, kOk);
  ASSERT_EQ(call("POST", "/api/viewers/3", source_body(alpha.full_name())).body, kOk);

  // Set on viewer 3, the bandwidth also moves to viewer 0, since both share the Alpha receiver.
  EXPECT_EQ(call("POST", "/api/viewers/3/bandwidth", R"({"mode":"full"})").body, kOk);
  EXPECT_EQ(app->viewers[0].bandwidth_override, ndi::NdiBandwidth::Highest);
  EXPECT_EQ(app->viewers[3].bandwidth_override, ndi::NdiBandwidth::Highest);
  EXPECT_TRUE(app->outputs_dirty);
  // Both were released from the shared receiver and wait to connect again, together.
  EXPECT_EQ(app->pending_connects.size(), 2u);
  // Running the pending connects puts both viewers on one new receiver at the chosen bandwidth.
  app->run_pending_connects();
  EXPECT_EQ(app->viewers[0].bandwidth_in_use, ndi::NdiBandwidth::Highest);
  EXPECT_EQ(app->viewers[3].bandwidth_in_use, ndi::NdiBandwidth::Highest);
  EXPECT_EQ(receivers(*app), 1u);

  // Viewer 1 has no source, so there is nothing to reconnect and the answer is 409.
  const HttpReply empty = call("POST", "/api/viewers/1/bandwidth", R"({"mode":"full"})");
  EXPECT_EQ(empty.status, 409);
  EXPECT_EQ(empty.body, R"({"error":"No active source in viewer to reconnect","ok":false})");
}

TEST_F(ViewerCommands, BandwidthNeverTakesASlotIndexForAPositionInTheSourceList) {
  start();
  // The viewer shows "Ghost" (listed, but in no slot); the slot it was connected to is empty,
  // and position 0 of the source list, read as a slot index, would be "Real".
  app->sources = {ndi::NdiSource{"Real", "10.0.0.1:5961"}, ndi::NdiSource{"Ghost", "10.0.0.2:5961"}};
  app->source_slots = {std::nullopt, core::SourceSlot{"10.0.0.1:5961", "Real", clock.now(), true}};
  app->viewers[0].media_key = "url::10.0.0.2:5961";
  app->viewers[0].source_index = 0;
  ASSERT_EQ(app->viewer_source_name(0), "Ghost");

  // The viewer's source is found through its media key, and slot 0 is empty while no slot holds
  // the Ghost address. So the answer is 409, and source_index, the bandwidth choice and the
  // pending connects are all left as they were.
  const HttpReply reply = call("POST", "/api/viewers/0/bandwidth", R"({"mode":"full"})");
  EXPECT_EQ(reply.status, 409);
  EXPECT_EQ(reply.body, R"({"error":"No active source in viewer to reconnect","ok":false})");
  EXPECT_EQ(app->viewers[0].source_index, 0u);
  EXPECT_EQ(app->viewers[0].bandwidth_override, std::nullopt);
  EXPECT_TRUE(app->pending_connects.empty());
  // Cleared by hand before teardown; no receiver was ever made for this address.
  app->viewers[0].media_key.reset();
}

TEST_F(ViewerCommands, ClearingAViewerReleasesItsSourceAndSavedChoice) {
  TestSender alpha("Alpha");
  start();
  discover(*app);
  ASSERT_EQ(call("POST", "/api/viewers/0", source_body(alpha.full_name())).body, kOk);
  // The stored choice for viewer 0 becomes empty as well as the receiver being released.
  EXPECT_EQ(call("DELETE", "/api/viewers/0").body, kOk);
  EXPECT_EQ(receivers(*app), 0u);
  EXPECT_EQ(db().load_config().value().quadrant_sources.at(0), std::nullopt);
}

TEST_F(ViewerCommands, CaptionsBelongToTheSourceBlankRemovesAndSpacesAreKept) {
  TestSender alpha("Alpha");
  start();
  discover(*app);
  const std::string name = alpha.full_name();
  // Before any assign, viewer 0 has no source to caption.
  const HttpReply empty = call("POST", "/api/viewers/0/caption", R"({"caption":"Cam"})");
  EXPECT_EQ(empty.status, 400);
  EXPECT_EQ(empty.body, R"({"error":"No source in viewer","ok":false})");

  ASSERT_EQ(call("POST", "/api/viewers/0", source_body(name)).body, kOk);
  EXPECT_EQ(call("POST", "/api/viewers/0/caption", R"({"caption":" Cam 1 "})").body, kOk);
  // Captions are stored under the source's full name, with leading and trailing spaces kept as
  // sent.
  EXPECT_EQ(db().load_config().value().source_captions.at(name), " Cam 1 ");
  // Text made only of spaces removes the stored caption, as null does below.
  EXPECT_EQ(call("POST", "/api/viewers/0/caption", R"({"caption":"   "})").body, kOk);
  EXPECT_EQ(db().load_config().value().source_captions.count(name), 0u);
  ASSERT_EQ(call("POST", "/api/viewers/0/caption", R"({"caption":"Again"})").body, kOk);
  EXPECT_EQ(call("POST", "/api/viewers/0/caption", R"({"caption":null})").body, kOk);
  // Checked in memory this time, where the removal must show too.
  EXPECT_EQ(app->config.source_captions.count(name), 0u);
}

TEST_F(ViewerCommands, ProjectionRemembersTheMonitoredViewerAndGivesItBack) {
  start();
  // Monitoring of viewer 0 is set up directly, so the test can see it given back when the
  // projection ends.
  app->monitored_viewer = 0;
  app->start_audio_monitor(0);
  EXPECT_EQ(call("POST", "/api/project/2").body, kOk);
  // Projecting moves monitoring to the projected viewer, and the monitor keeps running.
  EXPECT_EQ(app->monitored_viewer, 2u);
  EXPECT_TRUE(app->audio_monitor.has_value());
  EXPECT_THAT(call("GET", "/api/status").body, ::testing::HasSubstr(R"("projected_viewer":2)"));
  EXPECT_EQ(call("DELETE", "/api/project").body, kOk);
  EXPECT_EQ(app->monitored_viewer, 0u);
  EXPECT_THAT(call("GET", "/api/status").body, ::testing::HasSubstr(R"("projected_viewer":null)"));

  // Projecting the same viewer twice ends the projection.
  EXPECT_EQ(call("POST", "/api/project/2").body, kOk);
  // The second identical request ends the projection and hands monitoring back to viewer 0.
  EXPECT_EQ(call("POST", "/api/project/2").body, kOk);
  EXPECT_EQ(app->projected_viewer, std::nullopt);
  EXPECT_EQ(app->monitored_viewer, 0u);

  // Nothing monitored before: nothing monitored, and nothing heard, after.
  app->stop_audio_monitor();
  // With no viewer monitored before the projection, ending it must leave none monitored and the
  // monitor stopped.
  app->monitored_viewer.reset();
  EXPECT_EQ(call("POST", "/api/project/1").body, kOk);
  EXPECT_EQ(app->monitored_viewer, 1u);
  EXPECT_EQ(call("DELETE", "/api/project").body, kOk);
  EXPECT_EQ(app->monitored_viewer, std::nullopt);
  EXPECT_FALSE(app->audio_monitor.has_value());
  // Without a projection the request is still answered.
  EXPECT_EQ(call("DELETE", "/api/project").body, kOk);
}

TEST_F(ViewerCommands, AudioOutputFollowsTheViewerAndAnEmptyViewerClearsTheSource) {
  TestSender alpha("Alpha");
  start();
  discover(*app);
  ASSERT_EQ(call("POST", "/api/viewers/1", source_body(alpha.full_name())).body, kOk);
  // The audio output follows the viewer and stores that viewer's source name.
  EXPECT_EQ(call("POST", "/api/audio/output", R"({"viewer":1})").body, kOk);
  EXPECT_EQ(app->audio_output_viewer, 1u);
  EXPECT_EQ(db().load_config().value().audio_output_source, alpha.full_name());
  // Viewer 2 has no source, so the stored source becomes empty while the viewer is still chosen.
  EXPECT_EQ(call("POST", "/api/audio/output", R"({"viewer":2})").body, kOk);
  EXPECT_EQ(app->audio_output_viewer, 2u);
  EXPECT_EQ(db().load_config().value().audio_output_source, std::nullopt);
  EXPECT_EQ(call("DELETE", "/api/audio/output").body, kOk);
  EXPECT_EQ(app->audio_output_viewer, std::nullopt);
}

TEST_F(ViewerCommands, NewStereoPairsRestartTheMonitorOnlyWhenItsMaskChanged) {
  start();
  app->monitored_viewer = 1;
  app->start_audio_monitor(1);
  // retired_monitors grows by one each time a monitor is stopped, so its size counts restarts.
  const std::size_t retired = app->retired_monitors.size();
  const std::string only_second = R"({"pairs":[false,true,false,false,false,false,false,false]})";

  EXPECT_EQ(call("PATCH", "/api/viewers/1/stereo_pairs", only_second).body, kOk);
  EXPECT_EQ(app->retired_monitors.size(), retired + 1) << "the old monitor was stopped";
  // The new mask is applied to the running monitor and reported by the viewer list.
  EXPECT_EQ(app->monitor_pair_mask, (core::StereoPairMask{false, true, false, false, false, false, false, false}));
  EXPECT_THAT(call("GET", "/api/viewers").body,
              ::testing::HasSubstr(R"("stereo_pairs":[false,true,false,false,false,false,false,false])"));

  // The same mask a second time must leave the monitor running.
  EXPECT_EQ(call("PATCH", "/api/viewers/1/stereo_pairs", only_second).body, kOk);
  EXPECT_EQ(app->retired_monitors.size(), retired + 1) << "same mask: no restart";

  // Another viewer's mask is stored without touching the monitor.
  EXPECT_EQ(call("PATCH", "/api/viewers/0/stereo_pairs", only_second).body, kOk);
  EXPECT_EQ(app->retired_monitors.size(), retired + 1);
}

TEST_F(ViewerCommands, LayoutByNameRebuildsTheViewersAndAnUnknownNameIsNotFound) {
  start();
  // Choosing 3x3 rebuilds the engine with nine viewers and stores the layout name.
  EXPECT_EQ(call("POST", "/api/layout", R"({"name":"3x3"})").body, kOk);
  EXPECT_EQ(app->viewers.size(), 9u);
  EXPECT_EQ(db().load_config().value().layout.name(), "3x3");
  const HttpReply unknown = call("POST", "/api/layout", R"({"name":"Nope"})");
  EXPECT_EQ(unknown.status, 404);
  EXPECT_EQ(unknown.body, R"({"error":"Layout not found","ok":false})");
  // An unknown name leaves the viewers exactly as the 3x3 layout made them.
  EXPECT_EQ(app->viewers.size(), 9u);
}

}  // namespace
}  // namespace ovrex::web::test
