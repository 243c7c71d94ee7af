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
  Rows saved() { return db().load_router_routes().value(); }
  static std::vector<config::StoredRouterRow> as_stored(const Rows& rows) {
    std::vector<config::StoredRouterRow> out;
    for (const RouterRoute& row : rows) out.push_back(config::StoredRouterRow::of(row));
    return out;
  }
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

// A row whose route the router cannot create (here a name it refuses; also every row when the
// NDI runtime cannot start) takes no other route's target and stays stored in its place through
// later saves.
TEST_F(EngineRouter, ARowWhoseRouteCannotBeCreatedTakesNoOtherRoutesTargetAndStaysStored) {
  const Rows rows{{"First", std::string("X")}, {std::string("Bad\0Name", 8), std::string("Y")}, {"Third", std::string("Z")}};
  seed(rows);
  ASSERT_EQ(saved().size(), 3u);
  auto app = make_app();
  ASSERT_EQ(app->router.routes().size(), 2u);
  app->sources = {{"X", "127.0.0.1:1"}, {"Y", "127.0.0.1:2"}, {"Z", "127.0.0.1:3"}};
  app->run_router_restore();
  EXPECT_EQ(targets(*app), (std::vector<std::optional<std::string>>{"X", "Z"}));

  ASSERT_TRUE(app->rename_router_route(0, "First Renamed"));
  EXPECT_EQ(saved(), (Rows{{"First Renamed", std::string("X")}, rows[1], {"Third", std::string("Z")}}));
  app->shutdown_all();
  EXPECT_EQ(saved().size(), 3u);
  EXPECT_EQ(saved()[1], rows[1]);
}

// 40 stored routes "Out 0" .. "Out 39"; "Out 33" waits for "Cam 33".
Rows forty_routes() {
  Rows rows;
  for (int i = 0; i < 40; ++i) {
    rows.push_back({"Out " + std::to_string(i), i == 33 ? std::optional<std::string>("Cam 33") : std::nullopt});
  }
  return rows;
}

std::vector<std::string> running_names(const MultiviewerApp& app) {
  std::vector<std::string> out;
  for (const auto& route : app.router.routes()) out.push_back(route.name);
  return out;
}

// Routes stored beyond the limit are the user's: they are not started, and no later save (a
// change of another route, a rename, a refused add, the save at the end) loses or moves them.
TEST_F(EngineRouter, StoredRoutesBeyondTheLimitAreNotStartedAndEverySaveKeepsThem) {
  seed(forty_routes());
  Rows expected = forty_routes();
  {
    ::testing::internal::CaptureStderr();
    auto app = make_app();
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(app->router.routes().size(), kMaxRouterOutputs);
    EXPECT_EQ(app->router.routes().back().name, "Out 31");
    EXPECT_THAT(log, ::testing::HasSubstr("[Multiviewer] 40 router outputs are stored; the first 32 are started (the "
                                          "most allowed), the other 8 stay stored and are not started\n"));
    EXPECT_EQ(pending_sources(*app), std::vector<std::string>{}) << "a route not started waits for no source";

    EXPECT_TRUE(app->save_router_routes());
    EXPECT_EQ(saved(), expected);
    ASSERT_TRUE(app->set_router_route(2, {"Cam 2", "127.0.0.1:5962"}));
    expected[2].target_source = "Cam 2";
    EXPECT_EQ(saved(), expected);
    ASSERT_TRUE(app->rename_router_route(5, "Studio"));
    expected[5].name = "Studio";
    EXPECT_EQ(saved(), expected);
    ASSERT_TRUE(app->clear_router_route(2));
    expected[2].target_source.reset();
    EXPECT_EQ(saved(), expected);
    const Result<std::size_t> added = app->add_router_route("One more");
    ASSERT_FALSE(added);
    EXPECT_EQ(added.error_code<RouterChangeError>(), RouterChangeError::LimitReached);
    EXPECT_EQ(saved(), expected);
    EXPECT_FALSE(app->rename_router_route(35, "Beyond")) << "only running routes are addressed";
    EXPECT_EQ(saved(), expected);
    EXPECT_EQ(app->router.routes().size(), kMaxRouterOutputs);
  }  // the engine's end saves once more
  EXPECT_EQ(saved(), expected);

  ::testing::internal::CaptureStderr();
  auto again = make_app();
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(running_names(*again)[5], "Studio");
  EXPECT_EQ(again->router.routes().size(), kMaxRouterOutputs);
  EXPECT_THAT(log, ::testing::HasSubstr("the other 8 stay stored and are not started"));
}

// The stored list runs its first 32: removing a running route starts the first stored one not
// started (with its saved target once that source is discovered), and the order stays the stored one.
TEST_F(EngineRouter, RemovingARunningRouteStartsTheNextStoredRouteInItsPlaceInTheList) {
  seed(forty_routes());
  auto app = make_app();
  Rows expected = forty_routes();

  ASSERT_TRUE(app->remove_router_route(0));
  expected.erase(expected.begin());
  EXPECT_EQ(saved(), expected);
  ASSERT_EQ(app->router.routes().size(), kMaxRouterOutputs);
  EXPECT_EQ(app->router.routes().front().name, "Out 1");
  EXPECT_EQ(app->router.routes().back().name, "Out 32");

  ASSERT_TRUE(app->remove_router_route(10));  // "Out 11"
  expected.erase(expected.begin() + 10);
  EXPECT_EQ(saved(), expected);
  EXPECT_EQ(app->router.routes().back().name, "Out 33");
  EXPECT_EQ(pending_sources(*app), std::vector<std::string>{"Cam 33"});
  app->sources = {{"Cam 33", "127.0.0.1:5933"}};
  app->run_router_restore();
  EXPECT_EQ(app->router.routes().back().target, "Cam 33");
  EXPECT_TRUE(app->pending_routes.empty());

  // Down to the stored list's own length: the last stored routes start, then the list shrinks.
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(app->remove_router_route(0));
  EXPECT_EQ(saved().size(), kMaxRouterOutputs);
  EXPECT_EQ(app->router.routes().size(), kMaxRouterOutputs);
  EXPECT_EQ(app->router.routes().back().name, "Out 39");
  ASSERT_TRUE(app->remove_router_route(0));
  EXPECT_EQ(app->router.routes().size(), kMaxRouterOutputs - 1);
  EXPECT_EQ(saved().size(), kMaxRouterOutputs - 1);
  EXPECT_EQ(saved().back(), (RouterRoute{"Out 39", std::nullopt}));
  EXPECT_EQ(saved()[24], (RouterRoute{"Out 33", std::string("Cam 33")}));
}

// A stored route the router refuses to start when room is made keeps its place in the store, with
// one log line naming that place; the next stored route starts instead, and later removals start
// the following ones without trying or logging the refused one again. An added route is stored last.
TEST_F(EngineRouter, AStoredRouteTheRouterRefusesIsSkippedInItsPlaceAndTheNextOneStarts) {
  Rows rows = forty_routes();
  const std::string bad("Bad\0Name", 8);
  rows[32].name = bad;
  seed(rows);
  auto app = make_app();
  const std::string refused_line =
      "[Multiviewer] Stored router output 32 is not started (Route name contains null byte); it stays stored\n";

  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(app->remove_router_route(31));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), refused_line) << "named by its place after the removal";
  rows.erase(rows.begin() + 31);
  ASSERT_EQ(app->router.routes().size(), kMaxRouterOutputs);
  EXPECT_EQ(app->router.routes().back().name, "Out 33");
  EXPECT_EQ(saved(), rows);

  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(app->remove_router_route(0));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "the refused row is not tried again";
  rows.erase(rows.begin());
  EXPECT_EQ(app->router.routes().back().name, "Out 34");
  EXPECT_EQ(pending_sources(*app), std::vector<std::string>{"Cam 33"}) << "the started row's target waits";
  EXPECT_EQ(saved(), rows);

  // A running route after the refused row is addressed by its running index and stored in its place.
  ASSERT_TRUE(app->rename_router_route(30, "Renamed 33"));
  rows[31] = RouterRoute{"Renamed 33", std::nullopt};
  ASSERT_TRUE(app->set_router_route(31, {"Cam 34", "127.0.0.1:5934"}));
  rows[32].target_source = "Cam 34";
  EXPECT_EQ(saved(), rows);

  // Every other stored row started, the next removal leaves room: an added route is stored last.
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(app->remove_router_route(0));
  rows.erase(rows.begin(), rows.begin() + 5);
  EXPECT_EQ(app->router.routes().size(), kMaxRouterOutputs);
  EXPECT_EQ(app->router.routes().back().name, "Out 39");
  ASSERT_TRUE(app->remove_router_route(0));
  rows.erase(rows.begin());
  EXPECT_EQ(app->router.routes().size(), kMaxRouterOutputs - 1);
  EXPECT_EQ(saved(), rows);
  ASSERT_TRUE(app->add_router_route("Added"));
  rows.push_back(RouterRoute{"Added", std::nullopt});
  EXPECT_EQ(app->router.routes().back().name, "Added");
  EXPECT_EQ(saved(), rows);
  app.reset();
  EXPECT_EQ(saved(), rows) << "the engine's end keeps the order";

  // The next start tries the refused row in its place again and runs every other row.
  ::testing::internal::CaptureStderr();
  auto again = make_app();
  EXPECT_THAT(::testing::internal::GetCapturedStderr(),
              ::testing::HasSubstr("[Multiviewer] Stored router output 25 is not started (Route name contains null "
                                   "byte); it stays stored\n"));
  EXPECT_EQ(again->router.routes().size(), kMaxRouterOutputs);
  EXPECT_EQ(again->router_rows(), as_stored(rows));
}

// Each stored row's name and target as their storage class and bytes ("text:5230 null:").
std::vector<std::string> stored_bytes(config::Database& db) {
  std::vector<std::string> out;
  auto stmt = db.prepare(
      "SELECT typeof(name) || ':' || hex(name) || ' ' || typeof(target_source) || ':' || hex(target_source) "
      "FROM router_routes ORDER BY idx");
  EXPECT_TRUE(stmt) << stmt.error();
  if (!stmt) return out;
  while (stmt->step() == config::Statement::Step::Row) out.push_back(stmt->text(0).value_or("?"));
  return out;
}

// Stored rows that do not read as routes (a name that is not UTF-8, a name or a target stored as
// a blob), or whose name no route may have (a control character), are refused at start like any
// refused row: one log line names each place, none runs or is listed, and every later save (a
// rename, a removal, an add, the end) writes each back in its place exactly as it was stored.
TEST_F(EngineRouter, RowsThatDoNotReadAsRoutesAreRefusedAndStayStoredExactlyInTheirPlaces) {
  {
    auto database = db();
    ASSERT_TRUE(config::MultiviewerConfig::load(database));
    ASSERT_TRUE(database.exec("INSERT INTO router_routes VALUES (0, 'R0', NULL), (1, CAST(X'5231FF' AS TEXT), NULL),"
                              " (2, X'5232', 'Cam'), (3, 'R3', X'43FF'), (4, 'R4' || char(9), NULL),"
                              " (5, 'R5', 'Cam 5')"));
  }
  auto before = db();
  std::vector<std::string> expected = stored_bytes(before);
  ASSERT_EQ(expected.size(), 6u);

  ::testing::internal::CaptureStderr();
  auto app = make_app();
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(running_names(*app), (std::vector<std::string>{"R0", "R5"}));
  for (const char* line : {
           "[Multiviewer] Stored router output 2 is not started (the stored name is text that is not UTF-8); it "
           "stays stored\n",
           "[Multiviewer] Stored router output 3 is not started (the stored name is a blob); it stays stored\n",
           "[Multiviewer] Stored router output 4 is not started (the stored source is a blob); it stays stored\n",
           "[Multiviewer] Stored router output 5 is not started (Route name contains a control character); it "
           "stays stored\n",
       }) {
    EXPECT_THAT(log, ::testing::HasSubstr(line));
  }
  EXPECT_EQ(pending_sources(*app), std::vector<std::string>{"Cam 5"}) << "only a running route's target waits";

  ASSERT_TRUE(app->rename_router_route(0, "R0b"));
  expected[0] = "text:523062 null:";
  EXPECT_EQ(stored_bytes(before), expected);
  ASSERT_TRUE(app->remove_router_route(1));  // "R5"
  expected.pop_back();
  EXPECT_EQ(stored_bytes(before), expected);
  ASSERT_TRUE(app->add_router_route("Added"));
  expected.push_back("text:4164646564 null:");
  EXPECT_EQ(stored_bytes(before), expected);
  app.reset();
  EXPECT_EQ(stored_bytes(before), expected) << "the engine's end keeps them too";
}

// The routes are saved whole, so a read of them that stops part way never starts the engine: it
// would save the table back without the rows after the stop. Here the table is behind a view
// whose second row fails to read.
TEST_F(EngineRouter, StoredRoutesWhoseReadStopsPartWayStopTheStart) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  seed({{"Route A", std::nullopt}, {"Route B", std::nullopt}, {"Route C", std::nullopt}});
  {
    auto database = db();
    ASSERT_TRUE(database.exec("ALTER TABLE router_routes RENAME TO router_rows_kept;"
                              "CREATE VIEW router_routes AS SELECT idx, name, CASE WHEN idx = 0 THEN target_source"
                              " ELSE json('{' || name) END AS target_source FROM router_rows_kept"));
    auto read = database.prepare("SELECT name, target_source FROM router_routes ORDER BY idx");
    ASSERT_TRUE(read);
    ASSERT_EQ(read->step(), config::Statement::Step::Row) << "the read gives a row before it stops";
    ASSERT_EQ(read->step(), config::Statement::Step::Error);
  }
  EXPECT_EXIT(make_app(), ::testing::ExitedWithCode(101), "Failed to read router routes: malformed JSON");
}

}  // namespace
}  // namespace ovrex::core::test
