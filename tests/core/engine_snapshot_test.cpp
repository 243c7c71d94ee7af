// Status records built from a running engine.

#include <gmock/gmock.h>

#include "config/multiviewer_config.h"
#include "core/status_snapshots.h"
#include "engine_fixture.h"

namespace ovrex::core::test {
namespace {

TEST_F(EngineTest, LaunchpadRecordsFollowTheStoredOrderAndEachLaunchpadsOwnSwitches) {
  {
    auto database = db();
    ASSERT_TRUE(config::MultiviewerConfig::load(database));
    ASSERT_TRUE(database.save_launchpad_order({"Launchpad 2", "Launchpad 1"}));
  }
  auto app = make_app();
  app->ndi_output_launchpads = {"Launchpad 2"};
  app->decklink_output_launchpad = "Launchpad 2";
  app->disabled_launchpads = {"Launchpad 1"};
  app->config.output_launchpads_enabled = false;  // the global switch plays no part
  const Result<std::vector<LaunchpadSnapshot>> read = launchpad_snapshots(*app);
  ASSERT_TRUE(read) << read.error();
  const std::vector<LaunchpadSnapshot>& records = read.value();
  ASSERT_GE(records.size(), 2u);
  std::string first;
  records[0].append_json(first);
  EXPECT_EQ(records[0].name, "Launchpad 2");
  EXPECT_EQ(app->active_launchpad, "Launchpad 2") << "the first in the user's order";
  EXPECT_EQ(first,
            R"({"name":"Launchpad 2","layout":"2x2","active":true,"output_ndi":true,"output_decklink":true,"disabled":false})");
  EXPECT_EQ(records[1].name, "Launchpad 1");
  EXPECT_FALSE(records[1].active);
  EXPECT_TRUE(records[1].disabled);
  EXPECT_FALSE(records[1].output_ndi || records[1].output_decklink);
}

TEST_F(EngineTest, RouteAndViewerRecordsDescribeTheRouterAndTheViewers) {
  TestSender a("Alpha");
  auto app = make_app();
  discover(*app);
  ASSERT_TRUE(app->router.add_route("Out A").ok());
  ASSERT_TRUE(app->router.add_route("Out B").ok());
  ASSERT_TRUE(app->router.set_route(1, app->sources[0]).ok());
  std::string routes;
  append_json_array(routes, route_snapshots(app->router));
  EXPECT_EQ(routes, R"([{"index":0,"name":"Out A","target":null,"connections":0},)"
                    R"({"index":1,"name":"Out B","target":")" + a.full_name() + R"(","connections":0}])");

  EXPECT_TRUE(app->assign_viewer_source(1, 0));
  const std::vector<ViewerSnapshot> viewers = viewer_snapshots(*app);
  ASSERT_EQ(viewers.size(), app->viewers.size());
  EXPECT_TRUE(viewers[1].connected);
  EXPECT_EQ(viewers[1].source, a.full_name());
  EXPECT_FALSE(viewers[0].connected);
}

TEST_F(EngineTest, OutputRecordsNameEachEntryWithItsLayout) {
  auto app = make_app();
  app->update_launchpad_output_cache("Show", "3x3", {});
  const std::vector<OutputBridgeSnapshot> records = output_bridge_snapshots(app->output_bridges);
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records.back().name, "Show");
  EXPECT_EQ(records.back().layout, "3x3");
  EXPECT_FALSE(records.back().enabled);
}

// A viewer showing a camera on program whose sender goes away: its receiver stays and waits, the
// offline bookkeeping sees the camera gone, and from 5 whole seconds on the record reports no
// tally and no picture, until the camera is back. With the stored launchpads a new profile has
// (the first one active, holding the viewer's source) and with none.
class ViewerRecordsOfAGoneSource : public EngineTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ViewerRecordsOfAGoneSource, ReportNoTallyAndNoPictureFromFiveSecondsOnUntilTheSourceReturns) {
  const bool launchpads = GetParam();
  if (!launchpads) seed_launchpads({});
  std::optional<TestSender> camera(std::in_place, "Cam PGM");
  const std::string name = camera->full_name();
  auto app = make_app();
  ASSERT_EQ(app->active_launchpad.has_value(), launchpads);
  discover(*app);
  ASSERT_TRUE(app->assign_viewer_source(0, *slot_of(*app, name)));
  const auto shows_the_camera = [&] {
    clock.advance(100ms);
    app->pick_up_viewer_frames(false);
    const ViewerSnapshot record = viewer_snapshots(*app)[0];
    return record.tally == "program" && record.resolution == "16x8" && record.fps == 100.0f &&
           record.estimated_fps > 0.0f;
  };
  ASSERT_TRUE(eventually(shows_the_camera)) << viewer_snapshots(*app)[0].tally;

  camera.reset();
  // The camera is no longer listed, and once its last frame is 5 s old it is seen offline.
  for (int i = 0; i < 10 && app->offline_since.count(name) == 0; ++i) {
    discover(*app);
    (void)app->update_source_offline_since();
  }
  ASSERT_TRUE(app->sources.empty());
  ASSERT_EQ(app->offline_since.count(name), 1u);
  const auto record_text = [&] {
    std::string text;
    viewer_snapshots(*app)[0].append_json(text);
    return text;
  };
  const std::uint32_t taken = app->viewers[0].frames_taken;
  clock.advance(4900ms);
  EXPECT_EQ(viewer_snapshots(*app)[0].tally, "program") << "4.9 s: not offline yet";
  clock.advance(100ms);
  EXPECT_EQ(record_text(), R"({"index":0,"source":")" + name +
                               R"(","connected":true,"resolution":null,"fps":null,"tally":"none",)"
                               R"("bandwidth_mode":"global","estimated_fps":0.0,"frame_count":)" +
                               std::to_string(taken) + "}");
  clock.advance(60s);
  EXPECT_EQ(viewer_snapshots(*app)[0].tally, "none") << "and so it stays";

  // Back on the network (at another address, where the waiting receiver finds it by name).
  camera.emplace("Cam PGM");
  ASSERT_TRUE(eventually([&] {
    discover(*app);
    (void)app->update_source_offline_since();
    return shows_the_camera();
  })) << record_text();
  EXPECT_TRUE(app->offline_since.empty());
}

INSTANTIATE_TEST_SUITE_P(EngineTest, ViewerRecordsOfAGoneSource, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "WithLaunchpads" : "WithoutLaunchpads";
                         });

}  // namespace
}  // namespace ovrex::core::test
