// Requests the server cannot read as the command they name, against a running engine: each is
// answered with its status and message, and every document of the API (and the stored
// configuration and the NDI configuration file) reads as before. Also the number of router
// outputs, which has a limit.

#include <gmock/gmock.h>

#include <map>

#include "config/multiviewer_config.h"
#include "ndi/ndi_config.h"
#include "web_engine_fixture.h"

namespace ovrex::web::test {
namespace {

using core::test::TestSender;
namespace tc = ndi_loopback::test;
using ::testing::HasSubstr;

// The whole reply of a successful command with nothing else to return.
constexpr const char* kOk = R"({"ok":true})";

// nlohmann::json objects keep their keys sorted, so "error" is written before "ok", the order the
// handlers' own refusals use.
std::string error_body(const std::string& message) {
  return nlohmann::json{{"error", message}, {"ok", false}}.dump();
}
// The dispatcher's own refusals write "ok" first.
std::string dispatch_error(const std::string& message) {
  // The dispatcher writes "ok" first, so this is built by hand. The message is dumped as a JSON
  // string so that quotes and control characters come out escaped.
  return R"({"ok":false,"error":)" + nlohmann::json(message).dump() + "}";
}

// One request and the exact status and body it must get.
struct Case {
  std::string method;
  std::string target;
  std::string body;
  int status;
  std::string reply;
};

class MalformedRequests : public WebEngineTest {
 protected:
  // The NDI configuration file with discovery servers, receive groups and another program's member.
  void seed_ndi_config() {
    // The parent directory is created first, since write_text writes only the file.
    const auto path = ndi::NdiConfig::config_path();
    std::filesystem::create_directories(path.parent_path());
    // The "vendor" member belongs to no setting here. state() compares the file's whole text, so
    // dropping or rewriting it counts as a change.
    ovrex::test::write_text(
        path, R"({"ndi":{"networks":{"discovery":"old.local:5959"},"groups":{"recv":"studio"},"vendor":{"x":1}}})");
  }

  // Every document a client reads, the stored configuration and the NDI configuration file. The
  // viewers are compared by what is stored of them (source and caption), not by their live
  // figures.
  std::map<std::string, std::string> state() {
    std::map<std::string, std::string> out;
    // Every document must read with 200, and its whole body is kept under its path.
    for (const char* target : {"/api/preferences", "/api/discovery", "/api/router", "/api/launchpads", "/api/layouts",
                               "/api/layouts/designer", "/api/output"}) {
      const HttpReply reply = call("GET", target);
      EXPECT_EQ(reply.status, 200) << target;
      out[target] = reply.body;
    }
    // Each viewer is reduced to an array of index, source and caption.
    nlohmann::json viewers = nlohmann::json::array();
    const nlohmann::json listed = nlohmann::json::parse(call("GET", "/api/viewers").body);
    for (const nlohmann::json& v : listed["viewers"]) {
      viewers.push_back({v["index"], v["source"], v["caption"]});
    }
    out["/api/viewers"] = viewers.dump();
    const auto ndi_file = ndi::NdiConfig::config_path();
    // Stored as "none" when the file is absent, so creating the file also shows as a change.
    out["NDI configuration file"] = std::filesystem::exists(ndi_file) ? ovrex::test::read_text(ndi_file) : "none";
    // Only the number of stored router outputs goes into this map; the full list is compared
    // separately.
    out["stored router outputs"] = std::to_string(db().load_router_routes().value().size());
    return out;
  }

  // Runs each case and checks its reply and that nothing changed.
  void expect_refused_and_unchanged(const std::vector<Case>& cases) {
    // The snapshot is taken once, before any case: the API documents, the stored and running
    // configurations, the stored routes and the source refresh count.
    const std::map<std::string, std::string> before = state();
    const config::MultiviewerConfig stored_before = db().load_config().value();
    const config::MultiviewerConfig running_before = app->config;
    const std::vector<config::RouterRoute> routes_before = db().load_router_routes().value();
    const std::size_t refreshes = app->source_refresh_count;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.method + " " + c.target + " " + c.body);
      const HttpReply reply = call(c.method, c.target, c.body);
      EXPECT_EQ(reply.status, c.status);
      EXPECT_EQ(reply.body, c.reply);
      // Checked after each case against the first snapshot, so a change shows at the case that
      // made it, even if a later case undid it.
      for (const auto& [what, text] : state()) EXPECT_EQ(text, before.at(what)) << what;
      EXPECT_TRUE(db().load_config().value() == stored_before) << "the stored configuration";
      EXPECT_TRUE(app->config == running_before) << "the running configuration";
      EXPECT_EQ(db().load_router_routes().value(), routes_before);
    }
    // Compared once after all cases: any refusal that made the source finder again would have
    // raised this count.
    EXPECT_EQ(app->source_refresh_count, refreshes) << "the finder was not made again";
  }
};

TEST_F(MalformedRequests, ACaptionChangesOnlyWhenGivenAsTextOrNull) {
  // The sender exists before start() and discover(), so its source can be put in viewer 0.
  TestSender cam("Cam");
  start();
  discover(*app);
  ASSERT_EQ(call("POST", "/api/viewers/0", R"({"source":")" + cam.full_name() + R"("})").body, kOk);
  ASSERT_EQ(call("POST", "/api/viewers/0/caption", R"({"caption":"Stage Left"})").body, kOk);
  // Caption refusals come from two writers. Unreadable or missing captions use the dispatcher's
  // "ok"-first form, while null-byte and control-character refusals use error_body's order.
  const std::string missing = dispatch_error("Missing 'caption' field (text, or null to remove it)");
  const std::string invalid = dispatch_error("Invalid JSON");
  const std::string target = "/api/viewers/0/caption";
  // A number, a bool, an object, a wrongly cased key, an array or a null document all count as a
  // missing caption. Only text or null is taken.
  expect_refused_and_unchanged({
      {"POST", target, R"({"caption":)", 400, invalid},
      {"POST", target, "garbage", 400, invalid},
      {"POST", target, "", 400, invalid},
      {"POST", target, "{}", 400, missing},
      {"POST", target, R"({"caption":5})", 400, missing},
      {"POST", target, R"({"caption":true})", 400, missing},
      {"POST", target, R"({"caption":{"text":"x"}})", 400, missing},
      {"POST", target, R"({"Caption":"x"})", 400, missing},
      {"POST", target, "[]", 400, missing},
      {"POST", target, "null", 400, missing},
      {"POST", target, R"({"caption":"a\u0000b"})", 400, error_body("Caption contains null byte")},
      {"POST", target, R"({"caption":"two\nlines"})", 400, error_body("Caption contains a control character")},
  });
  // The caption set before the refusals is still in the running configuration.
  EXPECT_EQ(app->config.source_captions.at(cam.full_name()), "Stage Left");
  // A null caption removes it, and the stored configuration then has no entry for the source.
  EXPECT_EQ(call("POST", target, R"({"caption":null})").body, kOk) << "null removes it";
  EXPECT_EQ(db().load_config().value().source_captions.count(cam.full_name()), 0u);
}

TEST_F(MalformedRequests, DiscoveryChangesOnlyWithAMethodAndMembersOfTheirTypes) {
  start();
  seed_ndi_config();
  // The cases show the order of checks: parse, then object, then a method present, then a method
  // of the right kind, then member types and content. recv_groups without a method is refused as a
  // missing method.
  expect_refused_and_unchanged({
      {"PATCH", "/api/discovery", R"({"method":)", 400, error_body("Invalid JSON")},
      {"PATCH", "/api/discovery", "", 400, error_body("Invalid JSON")},
      {"PATCH", "/api/discovery", "[1,2]", 400, error_body("Discovery settings must be a JSON object")},
      {"PATCH", "/api/discovery", "null", 400, error_body("Discovery settings must be a JSON object")},
      {"PATCH", "/api/discovery", R"("str")", 400, error_body("Discovery settings must be a JSON object")},
      {"PATCH", "/api/discovery", "{}", 400, error_body("Missing 'method' field")},
      {"PATCH", "/api/discovery", R"({"recv_groups":"x"})", 400, error_body("Missing 'method' field")},
      {"PATCH", "/api/discovery", R"({"method":5})", 400, error_body("Invalid discovery method")},
      {"PATCH", "/api/discovery", R"({"method":null})", 400, error_body("Invalid discovery method")},
      {"PATCH", "/api/discovery", R"({"method":"mdns","recv_groups":5})", 400,
       error_body("'recv_groups' must be text or null")},
      {"PATCH", "/api/discovery", R"({"method":"mdns","recv_groups":["a"]})", 400,
       error_body("'recv_groups' must be text or null")},
      {"PATCH", "/api/discovery", R"({"method":"discovery_server","discovery_servers":["a.local"]})", 400,
       error_body("'discovery_servers' must be text")},
      {"PATCH", "/api/discovery", R"({"method":"mdns","recv_groups":"a\u0000b"})", 400,
       error_body("'recv_groups' contains null byte")},
      {"PATCH", "/api/discovery", R"({"method":"mdns","recv_groups":"a\tb"})", 400,
       error_body("'recv_groups' contains a control character")},
  });
  // The discovery server in the file is still the seeded one.
  EXPECT_EQ(ndi::NdiConfig::load().ndi.networks.discovery, "old.local:5959");
}

// Preferences skip a member whose value is not one of its setting's (as out-of-range numbers
// always were) and name it in the reply; the members that are allowed are applied.
TEST_F(MalformedRequests, PreferencesSkipValuesTheirSettingDoesNotAllowAndNameThem) {
  start();
  app->config.web_api_enabled = true;
  app->config.web_api_port = port;
  // Sets the two values the later refusals try to change, so their survival can be checked.
  ASSERT_EQ(call("PATCH", "/api/preferences", R"({"bandwidth_mode":"Lowest","decklink_levels":"Video"})").body, kOk);
  // All three members are skipped, in this order, and the request still answers ok.
  const std::string skipped_all =
      R"({"not_applied":["decklink_levels","viewer_info_mode","bandwidth_mode"],"ok":true})";
  // A skipped member still gives 200 with ok true. An unreadable body, a non-object, or a name
  // with a NUL or control character gives 400, even beside a valid dark_mode, and nothing is
  // applied.
  std::vector<Case> cases{
      {"PATCH", "/api/preferences", R"({"decklink_levels":"garbage","viewer_info_mode":"garbage","bandwidth_mode":42})",
       200, skipped_all},
      {"PATCH", "/api/preferences", R"({"oops")", 400, error_body("Invalid JSON")},
      {"PATCH", "/api/preferences", "[1,2]", 400, error_body("Preferences must be a JSON object")},
      {"PATCH", "/api/preferences", R"({"output_name":"a\u0000b","dark_mode":false})", 400,
       error_body("Output name contains null byte")},
      {"PATCH", "/api/preferences", R"({"audio_output_device":"Desk\r","dark_mode":false})", 400,
       error_body("Audio output device name contains a control character")},
  };
  // Each pair is a member with a value of the wrong type or outside its allowed set. The values
  // include cased words like "lowest" or "Triple", zeros, the string "false", and an unknown
  // member.
  const struct {
    const char* member;
    const char* value;
  } refused_values[] = {
      {"decklink_levels", R"("full")"},   {"decklink_levels", "null"},       {"decklink_link", R"("Triple")"},
      {"output_type", R"("ndi")"},        {"output_type", "1"},              {"viewer_info_mode", R"("")"},
      {"viewer_display_mode", "true"},    {"bandwidth_mode", R"("lowest")"}, {"bandwidth_mode", R"("")"},
      {"bandwidth_mode", "0"},            {"audio_output_device", "42"},     {"dark_mode", R"("false")"},
      {"router_enabled", "1"},            {"output_fps", "0"},               {"web_api_port", "0"},
      {"output_name", "7"},               {"no_such_setting", "true"},
  };
  for (const auto& r : refused_values) {
    // For example, {"output_fps":0} must answer {"not_applied":["output_fps"],"ok":true}.
    cases.push_back({"PATCH", "/api/preferences", std::string("{\"") + r.member + "\":" + r.value + "}", 200,
                     std::string(R"({"not_applied":[")") + r.member + R"("],"ok":true})"});
  }
  expect_refused_and_unchanged(cases);
  // The values set before the refusals survive them.
  EXPECT_EQ(app->config.bandwidth_mode, config::NdiBandwidth::Lowest);
  EXPECT_EQ(app->config.output_targets.decklink_levels, config::VideoLevels::Video);

  // Allowed members are applied beside skipped ones.
  EXPECT_EQ(call("PATCH", "/api/preferences", R"({"viewer_info_mode":"Off","decklink_link":"dual","bandwidth_mode":null})")
                .body,
            R"({"not_applied":["decklink_link"],"ok":true})");
  // viewer_info_mode "Off" is applied, lower-case "dual" is skipped, and a null bandwidth_mode
  // clears the setting to nullopt.
  EXPECT_EQ(app->config.viewer_info_mode, config::ViewerInfoMode::Off);
  EXPECT_EQ(app->config.bandwidth_mode, std::nullopt);
  EXPECT_EQ(db().load_config().value().viewer_info_mode, config::ViewerInfoMode::Off);
}

// Names with a NUL or another control character are refused wherever the API stores a name.
TEST_F(MalformedRequests, StoredNamesWithControlCharactersAreRefused) {
  start();
  // A layout "Show" and a router output at index 0 exist, so the rename and patch requests below
  // have a target.
  ASSERT_EQ(call("POST", "/api/layouts/designer", R"({"name":"Show"})").status, 200);
  ASSERT_EQ(call("POST", "/api/router", R"({"name":"Out"})").status, 200);
  const std::string boxes = R"({"boxes":[{"x":0,"y":0,"width":0.5,"height":0.5,"viewer_number":1}]})";
  std::vector<Case> cases;
  const struct {
    const char* json;
    const char* fault;
  } names[] = {
      {R"("a\u0000b")", "contains null byte"},
      {R"("a\nb")", "contains a control character"},
      {R"("a\u001bb")", "contains a control character"},
      {R"("a\u007fb")", "contains a control character"},
      {R"("a\u0085b")", "contains a control character"},
  };
  for (const auto& n : names) {
    const std::string name = n.json;
    const std::string fault = n.fault;
    // The same fault is reported under the kind of name each endpoint stores.
    cases.push_back({"PATCH", "/api/launchpad", R"({"old_name":"Launchpad 1","new_name":)" + name + "}", 400,
                     error_body("Launchpad name " + fault)});
    cases.push_back({"PATCH", "/api/preferences", R"({"output_name":)" + name + "}", 400,
                     error_body("Output name " + fault)});
    cases.push_back({"POST", "/api/layouts/designer", R"({"name":)" + name + "}", 400,
                     error_body("Layout name " + fault)});
    cases.push_back({"PATCH", "/api/layouts/designer/rename", R"({"old_name":"Show","new_name":)" + name + "}", 400,
                     error_body("Layout name " + fault)});
    cases.push_back({"POST", "/api/router", R"({"name":)" + name + "}", 400, error_body("Route name " + fault)});
    cases.push_back({"PATCH", "/api/router/0", R"({"name":)" + name + "}", 400, error_body("Route name " + fault)});
  }
  // A layout saved under a new name from the path creates it.
  cases.push_back({"PATCH", "/api/layouts/designer/New%00Name", boxes, 400,
                   error_body("Layout name contains null byte")});
  // The path segment is percent-decoded before the name check, so %00 and %0A reach it as NUL and
  // newline.
  cases.push_back({"PATCH", "/api/layouts/designer/New%0AName", boxes, 400,
                   error_body("Layout name contains a control character")});
  expect_refused_and_unchanged(cases);
  // No launchpad was created under the control-character name, and "Launchpad 1" still exists.
  EXPECT_FALSE(db().get_launchpad("a\nb").has_value());
  EXPECT_TRUE(db().get_launchpad("Launchpad 1").has_value());
}

// A PTZ request steers the viewer it names or none: a body that cannot be read, a missing or
// mistyped viewer, an unknown command are bad requests; a viewer without a source, or whose
// source has left the network, has no camera to steer (409). Nothing reaches any camera.
TEST_F(MalformedRequests, PtzRequestsThatCannotBeSentAreRefusedAndSendNothing) {
  TestSender cam("Cam");
  // Held in a unique_ptr so its source can be taken off the network partway through the test.
  auto leaving = std::make_unique<TestSender>("Leaving");
  // PTZ support is marked for both sources before the engine starts.
  tc::set_ptz_supported(cam.full_name(), true);
  tc::set_ptz_supported(leaving->full_name(), true);
  start();
  discover(*app);
  ASSERT_EQ(call("POST", "/api/viewers/0", R"({"source":")" + cam.full_name() + R"("})").body, kOk);
  ASSERT_EQ(call("POST", "/api/viewers/3", R"({"source":")" + leaving->full_name() + R"("})").body, kOk);
  const std::string leaving_name = leaving->full_name();
  // Destroys the sender, taking its source off the network. Its name is kept for the final check.
  leaving.reset();
  discover(*app);  // the source has left the network; its viewer keeps its name for a while

  // A missing viewer, text, a negative number, 0.0, null, an array, or an array as the whole body
  // all get the same message.
  const std::string missing_viewer = error_body("Missing 'viewer' field");
  std::vector<Case> cases;
  const struct {
    std::string body;
    int status;
    std::string reply;
  } ptz[] = {
      {"{", 400, error_body("Invalid JSON")},
      {"", 400, error_body("Invalid JSON")},
      {R"({"command":"zoom"})", 400, missing_viewer},
      {R"({"viewer":"0","command":"zoom"})", 400, missing_viewer},
      {R"({"viewer":-1,"command":"zoom"})", 400, missing_viewer},
      {R"({"viewer":0.0,"command":"zoom"})", 400, missing_viewer},
      {R"({"viewer":null,"command":"zoom"})", 400, missing_viewer},
      {R"({"viewer":[0],"command":"zoom"})", 400, missing_viewer},
      {R"(["zoom"])", 400, missing_viewer},
      {R"({"viewer":4,"command":"zoom"})", 400, error_body("Viewer index out of range")},
      {R"({"viewer":0,"cmd":"zoom"})", 400, error_body("Missing 'command' field")},
      {R"({"viewer":0,"command":7})", 400, error_body("Missing 'command' field")},
      {R"({"viewer":0,"command":"Zoom"})", 400, error_body("Unknown PTZ command: Zoom")},
      {R"({"viewer":0,"command":"exposure_manual"})", 400, error_body("Unknown PTZ command: exposure_manual")},
      {R"({"viewer":1,"command":"zoom"})", 409, error_body("No source in viewer")},
      {R"({"viewer":3,"command":"zoom"})", 409, error_body("The viewer's source is gone")},
  };
  for (const auto& c : ptz) cases.push_back({"POST", "/api/ptz", c.body, c.status, c.reply});
  expect_refused_and_unchanged(cases);
  // Both command queues are empty, so no refused request reached either camera.
  EXPECT_THAT(tc::take_ptz_commands(cam.full_name()), ::testing::IsEmpty());
  EXPECT_THAT(tc::take_ptz_commands(leaving_name), ::testing::IsEmpty());
  // After the refusals a valid zoom still works, and the camera records exactly one command with
  // zoom 0.5.
  EXPECT_EQ(call("POST", "/api/ptz", R"({"viewer":0,"command":"zoom"})").body, kOk) << "the camera still answers";
  EXPECT_THAT(tc::take_ptz_commands(cam.full_name()), ::testing::ElementsAre(R"(<ptz_zoom zoom="0.5"/>)"));
}

TEST_F(MalformedRequests, ASourceWithoutPtzTakesTheCommandWithoutActingOnIt) {
  // A sender whose PTZ support was never set.
  TestSender plain("Plain");
  start();
  discover(*app);
  ASSERT_EQ(call("POST", "/api/viewers/0", R"({"source":")" + plain.full_name() + R"("})").body, kOk);
  EXPECT_THAT(call("GET", "/api/viewers").body, HasSubstr(R"("ptz_supported":false)"));
  // The command is answered ok even though the source reports no PTZ support.
  EXPECT_EQ(call("POST", "/api/ptz", R"({"viewer":0,"command":"zoom"})").body, kOk);
}

TEST_F(MalformedRequests, RouterOutputsStopAtTheirLimit) {
  start();
  // Fills the router to kMaxRouterOutputs, checking each addition.
  for (std::size_t i = 0; i < core::kMaxRouterOutputs; ++i) {
    ASSERT_EQ(call("POST", "/api/router", R"({"name":"Out )" + std::to_string(i) + R"("})").status, 200) << i;
  }
  expect_refused_and_unchanged({
      {"POST", "/api/router", R"({"name":"One more"})", 400, error_body("At most 32 router outputs are allowed")},
  });
  EXPECT_EQ(app->router.routes().size(), core::kMaxRouterOutputs);
  EXPECT_EQ(db().load_router_routes().value().size(), core::kMaxRouterOutputs);
  // Deleting index 0 frees a place, and the next output is added last at index 31.
  ASSERT_EQ(call("DELETE", "/api/router/0").body, kOk);
  EXPECT_EQ(call("POST", "/api/router", R"({"name":"Room again"})").body, R"({"index":31,"ok":true})");
}

TEST_F(MalformedRequests, StoredRouterOutputsBeyondTheLimitAreNotStartedListedOrDeleted) {
  std::vector<config::RouterRoute> stored;
  // Eight more outputs are stored than the limit allows, 40 in all, each with no value in its
  // second member.
  for (std::size_t i = 0; i < core::kMaxRouterOutputs + 8; ++i) stored.push_back({"Out " + std::to_string(i), std::nullopt});
  ASSERT_TRUE(db().save_router_routes(stored));
  ::testing::internal::CaptureStderr();
  start();
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(app->router.routes().size(), core::kMaxRouterOutputs);
  // The first 32 in store order are started, so the last one running is "Out 31".
  EXPECT_EQ(app->router.routes().back().name, "Out 31");
  EXPECT_THAT(log, HasSubstr("[Multiviewer] 40 router outputs are stored; the first 32 are started (the most allowed), "
                             "the other 8 stay stored and are not started\n"));
  const std::string listed = call("GET", "/api/router").body;
  EXPECT_THAT(listed, HasSubstr(R"("index":31,"name":"Out 31")"));
  EXPECT_THAT(listed, ::testing::Not(HasSubstr("Out 32")));
  // The outputs that were stored but not started do not make room: adding one is still refused at
  // the limit.
  expect_refused_and_unchanged({
      {"POST", "/api/router", R"({"name":"One more"})", 400, error_body("At most 32 router outputs are allowed")},
  });
  // Renaming index 0 rewrites the stored routes. All 40 remain, with only the first renamed, so
  // the eight not started are kept.
  ASSERT_EQ(call("PATCH", "/api/router/0", R"({"name":"Renamed"})").body, kOk);
  stored[0].name = "Renamed";
  EXPECT_EQ(db().load_router_routes().value(), stored);
}

}  // namespace
}  // namespace ovrex::web::test
