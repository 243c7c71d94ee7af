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

}  // namespace
}  // namespace ovrex::core::test
