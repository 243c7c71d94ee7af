// The program-output switch, the shutdown request, PTZ and the router commands over HTTP against a
// running engine with test sources.

#include <gmock/gmock.h>

#include "web_engine_fixture.h"

namespace ovrex::web::test {
namespace {

using core::test::TestSender;
namespace tc = ndi_loopback::test;

// Exercises the program-output switch, the headless shutdown request, PTZ commands and the output
// router through HTTP calls on an engine started by the WebEngineTest fixture. Each test starts
// the engine, registers test senders with discover where sources are needed, sends requests with
// call, and then checks two things: the exact JSON reply text, and what was kept, read through
// db() or fields of app. PTZ tests mark a sender as PTZ-capable before start and read back the
// tag-shaped commands it received. Router tests compare the live router with the routes reloaded
// from the database after every change.
constexpr const char* kOk = R"({"ok":true})";

// Builds the failure reply with "error" ahead of "ok"; the mistyped-switch test spells its
// expected body out because that reply lists the two keys the other way round.
std::string error_body(const std::string& message) { return R"({"error":")" + message + R"(","ok":false})"; }

// A PTZ body object addressed to viewer `v`.
std::string for_viewer(int v, const std::string& body) {
  // Splices the viewer key in by dropping the body's opening brace, so {"command":"zoom"} with v =
  // 1 becomes {"viewer":1,"command":"zoom"}; body must start with a brace and hold at least one
  // member, or the result ends in a stray comma.
  return R"({"viewer":)" + std::to_string(v) + "," + body.substr(1);
}

class OutputRouterCommands : public WebEngineTest {
 protected:
  // Reads the routes back from the database, so checks see what was persisted and not only the
  // in-memory router; value() assumes the load succeeded.
  std::vector<config::RouterRoute> saved_routes() { return db().load_router_routes().value(); }
};

TEST_F(OutputRouterCommands, OutputSwitchIsReportedAndSavedWhole) {
  start();
  // The starting state: output off at 30 fps under the fixed output name.
  EXPECT_EQ(call("GET", "/api/output").body, R"({"enabled":false,"fps":30,"name":"Quarn | Ovrex Multiviewer"})");
  EXPECT_EQ(call("POST", "/api/output", R"({"enabled":true})").body, kOk);
  EXPECT_EQ(call("GET", "/api/output").body, R"({"enabled":true,"fps":30,"name":"Quarn | Ovrex Multiviewer"})");
  // The switch is persisted as a setting string, not only held in the running config.
  EXPECT_EQ(db().get_setting("output_launchpads_enabled"), "true");
  EXPECT_EQ(call("POST", "/api/output", R"({"enabled":false})").body, kOk);
  EXPECT_EQ(db().get_setting("output_launchpads_enabled"), "false") << "survives a restart";
}

TEST_F(OutputRouterCommands, AMistypedOutputSwitchIsRefusedAndLeavesTheOutputOn) {
  start();
  ASSERT_EQ(call("POST", "/api/output", R"({"enabled":true})").body, kOk);
  // The key is misspelled "enable", so the request carries no 'enabled' field at all.
  const HttpReply typo = call("POST", "/api/output", R"({"enable":true})");
  EXPECT_EQ(typo.status, 400);
  EXPECT_EQ(typo.body, R"({"ok":false,"error":"Missing 'enabled' field"})");
  // A refused request must not fall back to false: the output stays on, both in the reply and in
  // the stored setting.
  EXPECT_EQ(call("GET", "/api/output").body, R"({"enabled":true,"fps":30,"name":"Quarn | Ovrex Multiviewer"})");
  EXPECT_EQ(db().get_setting("output_launchpads_enabled"), "true");
}

TEST_F(OutputRouterCommands, ShutdownIsRefusedOutsideTheHeadlessMode) {
  start();
  // The engine that start() brings up is not headless, so the request is turned down with 409 and
  // the flag stays clear.
  const HttpReply reply = call("POST", "/api/shutdown");
  EXPECT_EQ(reply.status, 409);
  EXPECT_EQ(reply.body, error_body("Shutdown is only available in headless mode"));
  EXPECT_FALSE(app->shutdown_requested);
}

TEST_F(OutputRouterCommands, ShutdownInTheHeadlessModeSetsTheRequestFlag) {
  // An environment for a second engine that shares the fixture's clock, audio backend and database
  // file but runs headless.
  core::EngineEnvironment env;
  env.clock = &clock;
  env.audio_backend = backend;
  env.database_file = tmp / "data/quarn-ovrex.db";
  env.run_mode = core::EngineRunMode::Headless;
  start();
  // The headless engine replaces app after start(), and the request below must reach it, since its
  // flag is the one checked.
  app = core::MultiviewerApp::create(true, false, env);
  const HttpReply reply = call("POST", "/api/shutdown");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, R"({"message":"Headless shutdown requested","ok":true})");
  EXPECT_TRUE(app->shutdown_requested);
}

TEST_F(OutputRouterCommands, PtzCommandsReachTheCameraWithTheirDefaults) {
  TestSender cam("Cam");
  // Marked before start so the camera reports PTZ support when it is discovered.
  tc::set_ptz_supported(cam.full_name(), true);
  start();
  discover(*app);
  ASSERT_EQ(call("POST", "/api/viewers/1", R"({"source":")" + cam.full_name() + R"("})").body, kOk);
  // Each case pairs a request body with the one command the camera must receive. Missing or
  // non-numeric values fall back to defaults: pan_tilt with nothing sends 0 and 0, zoom sends 0.5,
  // tilt_speed "fast" sends 0, and recall_preset without a speed sends 1. The store_preset rows
  // pin how the index is read: 2.7, 2.0 and the string "4" send 0, 4294967298 (2^32 + 2) sends 2
  // by keeping its low 32 bits, and 18446744073709551615 (2^64 - 1) sends 0.
  const struct {
    std::string body;
    std::string sent;
  } cases[] = {
      {R"({"command":"pan_tilt","pan":-0.25,"tilt":1})", R"(<ptz_pan_tilt pan="-0.25" tilt="1"/>)"},
      {R"({"command":"pan_tilt"})", R"(<ptz_pan_tilt pan="0" tilt="0"/>)"},
      {R"({"command":"pan_tilt_speed","pan_speed":0.5,"tilt_speed":"fast"})",
       R"(<ptz_pan_tilt_speed pan_speed="0.5" tilt_speed="0"/>)"},
      {R"({"command":"zoom"})", R"(<ptz_zoom zoom="0.5"/>)"},
      {R"({"command":"zoom_speed","zoom_speed":-1})", R"(<ptz_zoom_speed zoom_speed="-1"/>)"},
      {R"({"command":"focus_auto"})", "<ptz_auto_focus/>"},
      {R"({"command":"focus_speed","speed":0.125})", R"(<ptz_focus_speed focus_speed="0.125"/>)"},
      {R"({"command":"recall_preset","index":3})", R"(<ptz_recall_preset index="3" speed="1"/>)"},
      {R"({"command":"recall_preset","index":5,"speed":0.5})", R"(<ptz_recall_preset index="5" speed="0.5"/>)"},
      {R"({"command":"store_preset","index":2.7})", R"(<ptz_store_preset index="0"/>)"},
      {R"({"command":"store_preset","index":2.0})", R"(<ptz_store_preset index="0"/>)"},
      {R"({"command":"store_preset","index":18446744073709551615})", R"(<ptz_store_preset index="0"/>)"},
      {R"({"command":"store_preset","index":4294967298})", R"(<ptz_store_preset index="2"/>)"},
      {R"({"command":"store_preset","index":"4"})", R"(<ptz_store_preset index="0"/>)"},
      {R"({"command":"white_balance_auto"})", "<ptz_white_balance_auto/>"},
      {R"({"command":"white_balance_indoor"})", "<ptz_white_balance_indoor/>"},
      {R"({"command":"white_balance_outdoor"})", "<ptz_white_balance_outdoor/>"},
      {R"({"command":"white_balance_oneshot"})", "<ptz_white_balance_oneshot/>"},
      {R"({"command":"exposure_auto"})", "<ptz_exposure_auto/>"},
  };
  for (const auto& c : cases) {
    // Viewer 1 holds the camera, so every body is addressed to it.
    EXPECT_EQ(call("POST", "/api/ptz", for_viewer(1, c.body)).body, kOk) << c.body;
    // ElementsAre demands exactly one command on every pass, so taking the commands must leave the
    // camera's record empty for the next case.
    EXPECT_THAT(tc::take_ptz_commands(cam.full_name()), ::testing::ElementsAre(c.sent)) << c.body;
  }
}

TEST_F(OutputRouterCommands, PtzInversionSettingsTurnTheAxes) {
  TestSender cam("Cam");
  tc::set_ptz_supported(cam.full_name(), true);
  start();
  discover(*app);
  ASSERT_EQ(call("POST", "/api/viewers/0", R"({"source":")" + cam.full_name() + R"("})").body, kOk);
  // Set after start and after the assignment, so the inversion is read when each request is
  // handled.
  app->config.ptz_invert_pan = true;
  app->config.ptz_invert_zoom = true;
  for (const char* body : {R"({"command":"pan_tilt","pan":0.5,"tilt":0.25})", R"({"command":"zoom","zoom":0.25})",
                           R"({"command":"focus_speed","speed":0.5})", R"({"command":"recall_preset","index":1})"}) {
    EXPECT_EQ(call("POST", "/api/ptz", for_viewer(0, body)).body, kOk);
  }
  // Pan 0.5 turns to -0.5 while tilt is untouched, zoom 0.25 becomes 1 - 0.25 = 0.75, focus speed
  // is negated as well, and a preset recall passes unchanged.
  EXPECT_THAT(tc::take_ptz_commands(cam.full_name()),
              ::testing::ElementsAre(R"(<ptz_pan_tilt pan="-0.5" tilt="0.25"/>)", R"(<ptz_zoom zoom="0.75"/>)",
                                     R"(<ptz_focus_speed focus_speed="-0.5"/>)",
                                     R"(<ptz_recall_preset index="1" speed="1"/>)"));
}

TEST_F(OutputRouterCommands, PtzRequestsUseTheAddressedCamerasInversionNotThePanelCamerasOne) {
  TestSender a("CamA"), b("CamB");
  tc::set_ptz_supported(a.full_name(), true);
  tc::set_ptz_supported(b.full_name(), true);
  start();
  discover(*app);
  ASSERT_EQ(call("POST", "/api/viewers/0", R"({"source":")" + a.full_name() + R"("})").body, kOk);
  ASSERT_EQ(call("POST", "/api/viewers/1", R"({"source":")" + b.full_name() + R"("})").body, kOk);
  // Only CamA, on viewer 0, gets pan inversion, and it comes through the per-source map rather
  // than the global config.
  app->ptz_inversion_by_source[a.full_name()] = core::PtzInversion{true, false, false};
  const char* body = R"({"command":"pan_tilt_speed","pan_speed":0.5,"tilt_speed":0})";
  // Built the way for_viewer does it, with body + 1 skipping the opening brace; CamB on viewer 1
  // is addressed first.
  EXPECT_EQ(call("POST", "/api/ptz", std::string(R"({"viewer":1,)") + (body + 1)).body, kOk);
  EXPECT_EQ(call("POST", "/api/ptz", std::string(R"({"viewer":0,)") + (body + 1)).body, kOk);
  EXPECT_THAT(tc::take_ptz_commands(b.full_name()),
              ::testing::ElementsAre(R"(<ptz_pan_tilt_speed pan_speed="0.5" tilt_speed="0"/>)"));
  // The same pan speed of 0.5 reaches CamA negated and CamB as sent, so the inversion follows the
  // camera the request names.
  EXPECT_THAT(tc::take_ptz_commands(a.full_name()),
              ::testing::ElementsAre(R"(<ptz_pan_tilt_speed pan_speed="-0.5" tilt_speed="0"/>)"));
}

TEST_F(OutputRouterCommands, RouterIndicesShiftAndEverySuccessIsSaved) {
  TestSender alpha("Alpha"), beta("Beta");
  start();
  discover(*app);
  // No route exists yet; each new route's index is its position at the end of the list.
  EXPECT_EQ(call("GET", "/api/router").body, R"({"routes":[]})");
  EXPECT_EQ(call("POST", "/api/router", R"({"name":"Out A"})").body, R"({"index":0,"ok":true})");
  EXPECT_EQ(call("POST", "/api/router", R"({"name":"Out B"})").body, R"({"index":1,"ok":true})");
  EXPECT_EQ(saved_routes().size(), 2u);

  // Routes output 1 to Beta; the stored route must name the same source.
  EXPECT_EQ(call("POST", "/api/router/1/route", R"({"source":")" + beta.full_name() + R"("})").body, kOk);
  EXPECT_EQ(saved_routes().at(1).target_source, beta.full_name());
  // An unrouted output shows a null target, and neither output has connections.
  EXPECT_EQ(call("GET", "/api/router").body,
            R"({"routes":[{"connections":0,"index":0,"name":"Out A","target":null},)"
            R"({"connections":0,"index":1,"name":"Out B","target":")" +
                beta.full_name() + R"("}]})");

  // Deleting 9 is a bad request, renaming 9 a failure of the router: the same message either way.
  const HttpReply removed = call("DELETE", "/api/router/9");
  EXPECT_EQ(removed.status, 400);
  EXPECT_EQ(removed.body, error_body("Route index out of range"));
  const HttpReply renamed = call("PATCH", "/api/router/9", R"({"name":"X"})");
  EXPECT_EQ(renamed.status, 500);
  EXPECT_EQ(renamed.body, error_body("Route index out of range"));
  // The route sub-paths reject the same out-of-range index with 400.
  EXPECT_EQ(call("DELETE", "/api/router/9/route").status, 400);
  EXPECT_EQ(call("POST", "/api/router/9/route", R"({"source":")" + beta.full_name() + R"("})").status, 400);

  // Deleting output 0 shifts Out B down to index 0, and it keeps its target.
  EXPECT_EQ(call("DELETE", "/api/router/0").body, kOk);
  EXPECT_EQ(call("GET", "/api/router").body,
            R"({"routes":[{"connections":0,"index":0,"name":"Out B","target":")" + beta.full_name() + R"("}]})");
  ASSERT_EQ(saved_routes().size(), 1u);
  EXPECT_EQ(saved_routes()[0].name, "Out B");

  // Clearing the route stores an absent target rather than removing the route.
  EXPECT_EQ(call("DELETE", "/api/router/0/route").body, kOk);
  EXPECT_EQ(saved_routes()[0].target_source, std::nullopt);
}

TEST_F(OutputRouterCommands, RenamingKeepsTheTargetOnlyWhileItsSourceIsDiscovered) {
  TestSender alpha("Alpha");
  start();
  discover(*app);
  ASSERT_EQ(call("POST", "/api/router", R"({"name":"Out"})").status, 200);
  // The route needs Alpha among the discovered sources.
  ASSERT_EQ(call("POST", "/api/router/0/route", R"({"source":")" + alpha.full_name() + R"("})").body, kOk);
  // While Alpha is still discovered, a rename keeps the target both in memory and in the store.
  EXPECT_EQ(call("PATCH", "/api/router/0", R"({"name":"Renamed"})").body, kOk);
  EXPECT_EQ(app->router.routes().at(0).name, "Renamed");
  EXPECT_EQ(app->router.routes().at(0).target, alpha.full_name());
  EXPECT_EQ(saved_routes().at(0).target_source, alpha.full_name());

  app->sources.clear();  // the source has gone from the network
  // With the sources list emptied, the same rename drops the target and saves the route without
  // one.
  EXPECT_EQ(call("PATCH", "/api/router/0", R"({"name":"Again"})").body, kOk);
  EXPECT_EQ(app->router.routes().at(0).target, std::nullopt);
  EXPECT_EQ(saved_routes().at(0).name, "Again");
  EXPECT_EQ(saved_routes().at(0).target_source, std::nullopt);

  // Routing to a name absent from the sources answers 404.
  const HttpReply missing = call("POST", "/api/router/0/route", R"({"source":"Nowhere"})");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, error_body("Source not found"));
}

TEST_F(OutputRouterCommands, EmptyOrNulRouteNamesAreBadRequestsAndChangeNothing) {
  start();
  ASSERT_EQ(call("POST", "/api/router", R"({"name":"Out"})").status, 200);
  struct NameCase {
    const char* what;
    std::string name_json;
    std::string error;
  };
  const std::vector<NameCase> cases{
      {"empty", R"("")", "Route name cannot be empty"},
      {"only spaces", R"("   ")", "Route name cannot be empty"},
      {"a NUL character", R"("A\u0000B")", "Route name contains null byte"},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Every bad name is tried both as a new route and as a rename of route 0.
    const HttpReply added = call("POST", "/api/router", R"({"name":)" + c.name_json + "}");
    EXPECT_EQ(added.status, 400);
    EXPECT_EQ(added.body, error_body(c.error));
    const HttpReply renamed = call("PATCH", "/api/router/0", R"({"name":)" + c.name_json + "}");
    EXPECT_EQ(renamed.status, 400);
    EXPECT_EQ(renamed.body, error_body(c.error));
  }
  EXPECT_EQ(app->router.routes().size(), 1u);
  EXPECT_EQ(app->router.routes().at(0).name, "Out");
  // Nothing changed: the one route keeps its name and has no target, both live and in the store.
  EXPECT_EQ(saved_routes(), (std::vector<config::RouterRoute>{{"Out", std::nullopt}}));
}

}  // namespace
}  // namespace ovrex::web::test
