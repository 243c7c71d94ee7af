// Router routes kept across restarts: the stored rows, the deferred targets and the save.

#include <gmock/gmock.h>

#include "config/multiviewer_config.h"
#include "engine_fixture.h"

namespace ovrex::core::test {
namespace {

using config::RouterRoute;
using Rows = std::vector<RouterRoute>;

class EngineRouter : public EngineTest {
 protected:
  void seed(const Rows& rows) {
    auto database = db();
    ASSERT_TRUE(config::MultiviewerConfig::load(database));  // the first start's import, done beforehand
    ASSERT_TRUE(database.save_router_routes(rows));
  }
  Rows saved() { return db().load_router_routes(); }
  static std::vector<std::optional<std::string>> targets(MultiviewerApp& app) {
    std::vector<std::optional<std::string>> out;
    for (const auto& route : app.router.routes()) out.push_back(route.target);
    return out;
  }
  static std::vector<std::string> pending_sources(MultiviewerApp& app) {
    std::vector<std::string> out;
    for (const auto& p : app.pending_routes) out.push_back(p.source_name);
    return out;
  }
};

TEST_F(EngineRouter, ThreeStoredRoutesComeBackAndOnlyTheTargetedOnesArePointedOnceDiscovered) {
  TestSender a("A");
  seed({{"Route A", published_name("A")}, {"Route B", std::nullopt}, {"Route C", published_name("C")}});
  auto app = make_app();
  ASSERT_EQ(app->router.routes().size(), 3u);
  EXPECT_EQ(app->router.routes()[1].name, "Route B");
  EXPECT_EQ(targets(*app), (std::vector<std::optional<std::string>>(3)));
  EXPECT_EQ(pending_sources(*app), (std::vector<std::string>{published_name("A"), published_name("C")}));

  discover(*app);
  app->run_router_restore();
  EXPECT_FALSE(app->routes_restored) << "C is still waiting";
  EXPECT_EQ(targets(*app), (std::vector<std::optional<std::string>>{published_name("A"), std::nullopt, std::nullopt}));

  TestSender c("C");
  discover(*app);
  app->run_router_restore();
  EXPECT_TRUE(app->routes_restored);
  EXPECT_TRUE(app->pending_routes.empty());
  EXPECT_EQ(targets(*app),
            (std::vector<std::optional<std::string>>{published_name("A"), std::nullopt, published_name("C")}));
}

TEST_F(EngineRouter, ATargetNeverDiscoveredStaysPendingAndSurvivesARestart) {
  seed({{"Studio Out", std::string("Missing Cam")}});
  {
    auto app = make_app();
    for (int frame = 0; frame < 3; ++frame) {
      discover(*app);
      app->run_router_restore();
    }
    EXPECT_FALSE(app->routes_restored);
    ASSERT_EQ(app->router.routes().size(), 1u) << "the route publishes its name meanwhile";
    EXPECT_FALSE(app->router.routes()[0].target);
    EXPECT_TRUE(app->save_router_routes());
    EXPECT_EQ(saved(), (Rows{{"Studio Out", std::string("Missing Cam")}})) << "a save keeps the waiting target";
  }  // the engine's end saves once more
  EXPECT_EQ(saved(), (Rows{{"Studio Out", std::string("Missing Cam")}}));

  auto app = make_app();
  EXPECT_EQ(pending_sources(*app), (std::vector<std::string>{"Missing Cam"}));
  app->sources = {{"Missing Cam", "127.0.0.1:5999"}};
  app->run_router_restore();
  EXPECT_TRUE(app->routes_restored);
  EXPECT_EQ(app->router.routes()[0].target, "Missing Cam");
}

TEST_F(EngineRouter, SavingWithoutRoutesEmptiesTheTable) {
  seed({{"Old 1", std::string("X")}, {"Old 2", std::nullopt}});
  auto app = make_app();
  ASSERT_TRUE(app->router.remove_route(1).ok());
  ASSERT_TRUE(app->router.remove_route(0).ok());
  EXPECT_TRUE(app->save_router_routes());
  EXPECT_TRUE(saved().empty());
}

TEST_F(EngineRouter, ASaveStoresEveryRouteInOrderWithItsCurrentTarget) {
  auto app = make_app();
  ASSERT_TRUE(app->router.add_route("One").ok());
  ASSERT_TRUE(app->router.add_route("Two").ok());
  ASSERT_TRUE(app->router.set_route(1, {"Cam 2", "127.0.0.1:5962"}).ok());
  EXPECT_TRUE(app->save_router_routes());
  EXPECT_EQ(saved(), (Rows{{"One", std::nullopt}, {"Two", std::string("Cam 2")}}));
}

TEST_F(EngineRouter, OfTwoSourcesWithTheSameNameTheFirstListedIsRouted) {
  seed({{"Out", std::string("Twin")}});
  auto app = make_app();
  app->sources = {{"Other", "127.0.0.1:5960"}, {"Twin", "127.0.0.1:5961"}, {"Twin", "127.0.0.1:5962"}};
  testing::internal::CaptureStdout();
  app->run_router_restore();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(app->router.routes()[0].target, "Twin");
  EXPECT_EQ(out, "Router: route [0] \"Out\" -> \"Twin\"\n");
  EXPECT_EQ(ndi_loopback::test::call_count(ndi_loopback::test::Call::RoutingChange), 1u);
}

TEST_F(EngineRouter, RemovingOrRenamingARouteBeforeItsSourceAppearsShiftsNoTarget) {
  seed({{"R0", std::string("X")}, {"R1", std::string("Y")}, {"R2", std::string("Z")}, {"R3", std::string("W")}});
  auto app = make_app();
  ASSERT_TRUE(app->router.remove_route(0).ok());          // R1, R2, R3 move down
  ASSERT_TRUE(app->router.rename_route(1, "R2 new").ok());  // R2's waiting target goes with the old name
  ASSERT_TRUE(app->router.add_route("R4").ok());          // takes no target of anyone
  EXPECT_TRUE(app->save_router_routes());
  EXPECT_EQ(saved(), (Rows{{"R1", std::string("Y")}, {"R2 new", std::nullopt}, {"R3", std::string("W")},
                           {"R4", std::nullopt}}));

  app->sources = {{"X", "127.0.0.1:1"}, {"Y", "127.0.0.1:2"}, {"Z", "127.0.0.1:3"}, {"W", "127.0.0.1:4"}};
  app->run_router_restore();
  EXPECT_TRUE(app->routes_restored);
  EXPECT_TRUE(app->pending_routes.empty()) << "the targets of gone routes are dropped";
  EXPECT_EQ(targets(*app), (std::vector<std::optional<std::string>>{"Y", std::nullopt, "W", std::nullopt}));
}

TEST_F(EngineRouter, ARoutePointedByTheUserWhileItsTargetWaitsKeepsTheUsersChoice) {
  seed({{"Out", std::string("Saved Cam")}});
  auto app = make_app();
  ASSERT_TRUE(app->router.set_route(0, {"Chosen Cam", "127.0.0.1:7"}).ok());
  EXPECT_TRUE(app->save_router_routes());
  EXPECT_EQ(saved(), (Rows{{"Out", std::string("Chosen Cam")}}));
  app->sources = {{"Saved Cam", "127.0.0.1:8"}};
  app->run_router_restore();
  EXPECT_EQ(app->router.routes()[0].target, "Chosen Cam");
  EXPECT_TRUE(app->pending_routes.empty());
}

TEST_F(EngineRouter, ARowWhoseRouteCannotBeCreatedTakesNoOtherRoutesTarget) {
  seed({{"First", std::string("X")}, {std::string("Bad\0Name", 8), std::string("Y")}, {"Third", std::string("Z")}});
  ASSERT_EQ(saved().size(), 3u);
  auto app = make_app();
  ASSERT_EQ(app->router.routes().size(), 2u);
  app->sources = {{"X", "127.0.0.1:1"}, {"Y", "127.0.0.1:2"}, {"Z", "127.0.0.1:3"}};
  app->run_router_restore();
  EXPECT_EQ(targets(*app), (std::vector<std::optional<std::string>>{"X", "Z"}));
}

}  // namespace
}  // namespace ovrex::core::test
