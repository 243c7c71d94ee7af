// Request dispatch: the route table, index and name parsing, body rules, the fixed replies and
// the bounded wait for the main loop.

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <thread>
#include <utility>

#include <nlohmann/json.hpp>

#include "common/json_reader.h"
#include "support/wait.h"
#include "web/dispatch.h"
#include "web/read_snapshots.h"

namespace ovrex::web {
namespace {

using namespace std::chrono_literals;

struct Queue {
  std::pair<CommandSender, CommandReceiver> ends = make_command_queue();
  CommandSender& sender() { return ends.first; }
  CommandReceiver& receiver() { return ends.second; }
};

BodySource body_of(std::optional<std::string> text) {
  return [text] { return BodyRead{text}; };
}

DispatchOptions no_wait() {
  DispatchOptions options;
  options.reply_wait = 0ms;
  options.list_input_devices = [] {
    return std::vector<audio::InputDeviceInfo>{{"Studio In", 48000, 8}, {"Mono Mic", 48000, 1}};
  };
  return options;
}

// What one request gives when nobody answers: the reply and the command left on the queue.
struct Outcome {
  WebResponse reply;
  std::optional<WebCommand> command;
};

Outcome run(const std::string& method, const std::string& path, std::optional<std::string> body = std::nullopt) {
  Queue queue;
  Outcome out;
  out.reply = dispatch(method, path, body_of(std::move(body)), queue.sender(), no_wait());
  out.command = queue.receiver().try_recv();
  return out;
}

struct RouteCase {
  std::string method;
  std::string path;
  std::optional<std::string> body;
  std::string queued;  // command name, or empty when refused
  int status = 504;    // nobody answers: a queued command times out
  std::string reply_body = R"({"ok":false,"error":"Timeout"})";
};

class RouteTable : public ::testing::TestWithParam<RouteCase> {};

TEST_P(RouteTable, MatchesMethodAndPathToCommandOrFixedReply) {
  const RouteCase& c = GetParam();
  Outcome out = run(c.method, c.path, c.body);
  EXPECT_EQ(out.reply.status, c.status) << c.method << " " << c.path;
  EXPECT_EQ(out.reply.body, c.reply_body) << c.method << " " << c.path;
  if (c.queued.empty()) {
    EXPECT_FALSE(out.command.has_value()) << c.method << " " << c.path;
  } else {
    ASSERT_TRUE(out.command.has_value()) << c.method << " " << c.path;
    EXPECT_EQ(command_name(out.command->args), c.queued);
  }
}

const std::string kNotFound = R"({"ok":false,"error":"Not found"})";
const std::string kNotAllowed = R"({"ok":false,"error":"Method not allowed"})";
const std::string kBadViewer = R"({"ok":false,"error":"Invalid viewer index"})";
const std::string kBadRoute = R"({"ok":false,"error":"Invalid route index"})";
const std::string kNoName = R"({"ok":false,"error":"Missing 'name' field"})";

INSTANTIATE_TEST_SUITE_P(
    EveryRoute, RouteTable,
    ::testing::Values(
        RouteCase{"GET", "/api/status", {}, "Status"}, RouteCase{"GET", "/api/snapshot", {}, "Snapshot"},
        RouteCase{"GET", "/api/sources", {}, "Sources"}, RouteCase{"GET", "/api/viewers", {}, "Viewers"},
        RouteCase{"GET", "/api/launchpads", {}, "Launchpads"},
        RouteCase{"POST", "/api/layout", R"({"name":"2x2"})", "SetLayout"},
        RouteCase{"POST", "/api/layout", R"({"name":3})", "", 400, kNoName},
        RouteCase{"POST", "/api/layout", {}, "", 400, kNoName},
        RouteCase{"POST", "/api/viewers/3", R"({"source":"CAM"})", "AssignViewer"},
        RouteCase{"POST", "/api/viewers/3", R"({})", "", 400, R"({"ok":false,"error":"Missing 'source' field"})"},
        RouteCase{"POST", "/api/viewers/3/bandwidth", R"({"mode":"full"})", "SetViewerBandwidth"},
        RouteCase{"POST", "/api/viewers/3/bandwidth", R"({"mode":"hd"})", "", 400,
                  R"j({"ok":false,"error":"Missing or invalid 'mode' (use global/full/proxy)"})j"},
        RouteCase{"DELETE", "/api/viewers/3", {}, "ClearViewer"},
        RouteCase{"POST", "/api/launchpad", R"({"name":"A"})", "ActivateLaunchpad"},
        RouteCase{"PATCH", "/api/launchpad", R"({"old_name":"A","new_name":"B"})", "RenameLaunchpad"},
        RouteCase{"PATCH", "/api/launchpad", R"({"old_name":"A"})", "", 400,
                  R"({"ok":false,"error":"Missing 'old_name' or 'new_name'"})"},
        RouteCase{"POST", "/api/launchpad/ndi", R"({"name":"A","enabled":true})", "SetLaunchpadNdi"},
        RouteCase{"POST", "/api/launchpad/decklink", R"({"name":"A","enabled":false})", "SetLaunchpadDecklink"},
        RouteCase{"POST", "/api/launchpad/enabled", R"({"name":"A","enabled":true})", "SetLaunchpadEnabled"},
        RouteCase{"POST", "/api/launchpad/enabled", R"({"name":"A","enabled":1})", "", 400,
                  R"({"ok":false,"error":"Missing 'name' or 'enabled'"})"},
        RouteCase{"PUT", "/api/launchpad/audio", R"({"name":"A","embedded":true})", "SetLaunchpadAudio"},
        RouteCase{"GET", "/api/audio/input-devices", {}, "InputDevices"},
        RouteCase{"POST", "/api/viewers/0/caption", R"({"caption":"Left"})", "SetViewerCaption"},
        RouteCase{"POST", "/api/project/2", {}, "ProjectViewer"},
        RouteCase{"POST", "/api/project/2/x", {}, "", 400, kBadViewer},
        RouteCase{"GET", "/api/project/2", {}, "", 404, kNotFound},
        RouteCase{"DELETE", "/api/project", {}, "ClearProjection"},
        RouteCase{"GET", "/api/layouts", {}, "Layouts"},
        RouteCase{"GET", "/api/layouts/designer", {}, "CustomLayouts"},
        RouteCase{"POST", "/api/layouts/designer", R"({"name":"x"})", "CreateCustomLayout"},
        RouteCase{"PATCH", "/api/layouts/designer/My%20Wall", R"({})", "UpdateCustomLayout"},
        RouteCase{"DELETE", "/api/layouts/designer/My%20Wall", {}, "DeleteCustomLayout"},
        RouteCase{"PATCH", "/api/layouts/designer/rename", R"({})", "RenameCustomLayout"},
        RouteCase{"PATCH", "/api/layouts/designer/rename", R"({"boxes":[]})", "UpdateCustomLayout"},
        RouteCase{"PATCH", "/api/layouts/designer/rename", R"({"boxes":[],"old_name":"A"})", "RenameCustomLayout"},
        RouteCase{"DELETE", "/api/layouts/designer/rename", {}, "DeleteCustomLayout"},
        RouteCase{"GET", "/api/layouts/designer/rename", {}, "", 405, kNotAllowed},
        RouteCase{"GET", "/api/output", {}, "Output"}, RouteCase{"POST", "/api/output", R"({"enabled":false})", "SetOutput"},
        RouteCase{"POST", "/api/shutdown", {}, "Shutdown"}, RouteCase{"POST", "/api/ptz", "junk", "Ptz"},
        RouteCase{"GET", "/api/router", {}, "Router"},
        RouteCase{"POST", "/api/router", R"({"name":"Out 1"})", "AddRouterOutput"},
        RouteCase{"DELETE", "/api/router/1", {}, "RemoveRouterOutput"},
        RouteCase{"PATCH", "/api/router/1", R"({"name":"Out"})", "RenameRouterOutput"},
        RouteCase{"POST", "/api/router/1/route", R"({"source":"CAM"})", "SetRoute"},
        RouteCase{"DELETE", "/api/router/1/route", {}, "ClearRoute"},
        RouteCase{"GET", "/api/router/1", {}, "", 405, kNotAllowed},
        RouteCase{"POST", "/api/audio/output", R"({"viewer":1})", "SetAudioOutput"},
        RouteCase{"POST", "/api/audio/output", R"({"viewer":-1})", "", 400, R"({"ok":false,"error":"Missing 'viewer' field"})"},
        RouteCase{"POST", "/api/audio/output", R"({"viewer":1.0})", "", 400, R"({"ok":false,"error":"Missing 'viewer' field"})"},
        RouteCase{"DELETE", "/api/audio/output", {}, "ClearAudioOutput"},
        RouteCase{"PATCH", "/api/viewers/0/stereo_pairs", R"({"pairs":[true,false,true,false,true,false,true,false]})",
                  "SetStereoPairs"},
        RouteCase{"GET", "/api/discovery", {}, "Discovery"},
        RouteCase{"PATCH", "/api/discovery", R"({})", "SetDiscovery"},
        RouteCase{"GET", "/api/preferences", {}, "Preferences"},
        RouteCase{"PATCH", "/api/preferences", R"({})", "SetPreferences"},
        RouteCase{"POST", "/api/iso/start", R"({"viewer":0,"output_dir":"/tmp"})", "IsoStart"},
        RouteCase{"POST", "/api/iso/start", R"({"viewer":0})", "", 400,
                  R"({"ok":false,"error":"Missing 'viewer' or 'output_dir'"})"},
        RouteCase{"POST", "/api/iso/stop", R"({"viewer":0})", "IsoStop"},
        RouteCase{"GET", "/api/iso/status", {}, "IsoStatus"},
        // No route, or a fixed path with another method.
        RouteCase{"GET", "/api/nothing", {}, "", 404, kNotFound},
        RouteCase{"POST", "/api/status", {}, "", 404, kNotFound},
        RouteCase{"HEAD", "/api/stream", {}, "", 404, kNotFound},
        RouteCase{"POST", "/icon.ico", {}, "", 404, kNotFound},
        RouteCase{"OPTIONS", "/api/status", {}, "", 200, ""},
        RouteCase{"OPTIONS", "/anything/else", {}, "", 200, ""},
        RouteCase{"OPTIONS", "/api/viewers/1", {}, "", 405, kNotAllowed},
        RouteCase{"OPTIONS", "/api/router/1/route", {}, "", 405, kNotAllowed},
        RouteCase{"OPTIONS", "/api/layouts/designer/x", {}, "", 405, kNotAllowed},
        RouteCase{"OPTIONS", "/api/router/", {}, "", 400, kBadRoute},
        // Viewer paths: a bad index whatever the method, then method and sub-path.
        RouteCase{"GET", "/api/viewers/1", {}, "", 405, kNotAllowed},
        RouteCase{"PUT", "/api/viewers/1/caption", {}, "", 405, kNotAllowed},
        RouteCase{"POST", "/api/viewers/1/captions", {}, "", 405, kNotAllowed},
        RouteCase{"POST", "/api/viewers/1/", {}, "", 405, kNotAllowed},
        RouteCase{"GET", "/api/viewers/-1", {}, "", 400, kBadViewer},
        RouteCase{"DELETE", "/api/viewers/", {}, "", 400, kBadViewer},
        RouteCase{"POST", "/api/viewers/x/caption", {}, "", 400, kBadViewer},
        RouteCase{"DELETE", "/api/router/+", {}, "", 400, kBadRoute},
        RouteCase{"PATCH", "/api/layouts/designer/%20%20", {}, "", 400,
                  R"({"ok":false,"error":"Missing layout name"})"},
        RouteCase{"GET", "/api/layouts/designer/+", {}, "", 400, R"({"ok":false,"error":"Missing layout name"})"}));

TEST(DispatchIndex, AcceptsDigitsWithOptionalPlusAndRefusesEverythingElse) {
  EXPECT_EQ(parse_index("7"), 7u);
  EXPECT_EQ(parse_index("+7"), 7u);
  EXPECT_EQ(parse_index("007"), 7u);
  EXPECT_EQ(parse_index("18446744073709551615"), 18446744073709551615ull);
  for (std::string_view bad : {"", "+", "-1", "++1", "1a", " 1", "18446744073709551616", "99999999999999999999"}) {
    EXPECT_FALSE(parse_index(bad).has_value()) << bad;
  }
  Outcome plus = run("DELETE", "/api/viewers/+7");
  ASSERT_TRUE(plus.command.has_value());
  EXPECT_EQ(std::get<cmd::ClearViewer>(plus.command->args).index, 7u);
  EXPECT_EQ(run("DELETE", "/api/viewers/18446744073709551616").reply.body, kBadViewer);
}

TEST(DispatchLayoutName, DecodesPercentAndPlusThenTrims) {
  EXPECT_EQ(decode_layout_name("My%20Wall"), "My Wall");
  EXPECT_EQ(decode_layout_name("My+Wall"), "My Wall");
  EXPECT_EQ(decode_layout_name("%20My%20Wall%20"), "My Wall");
  EXPECT_EQ(decode_layout_name("100%"), "100%");
  EXPECT_EQ(decode_layout_name("a%2"), "a%2");
  EXPECT_EQ(decode_layout_name("a%zz"), "a%zz");
  EXPECT_EQ(decode_layout_name("%c3%a9t%C3%A9"), "été");
  EXPECT_EQ(decode_layout_name("/api/layouts/designer/Wall"), "Wall");
  EXPECT_EQ(decode_layout_name("bad%ff"), "bad%ff");  // not UTF-8 once decoded: the text as sent
  EXPECT_EQ(decode_layout_name("%20+%20"), "");
  Outcome out = run("DELETE", "/api/layouts/designer/%20Wall+A");
  ASSERT_TRUE(out.command.has_value());
  EXPECT_EQ(std::get<cmd::DeleteCustomLayout>(out.command->args).name, "Wall A");
}

TEST(DispatchBody, StringFieldsAreTakenUntrimmedAndMayBeEmpty) {
  Outcome out = run("POST", "/api/layout", R"({"name":""})");
  ASSERT_TRUE(out.command.has_value());
  EXPECT_EQ(std::get<cmd::SetLayout>(out.command->args).name, "");
  out = run("POST", "/api/viewers/1", R"( {"source":" CAM 1 "} )");
  ASSERT_TRUE(out.command.has_value());
  EXPECT_EQ(std::get<cmd::AssignViewer>(out.command->args).source, " CAM 1 ");
  EXPECT_EQ(run("POST", "/api/layout", R"({"name":"a"} x)").reply.body, kNoName);
  EXPECT_EQ(run("POST", "/api/layout", R"(["name"])").reply.body, kNoName);
  EXPECT_EQ(run("POST", "/api/layout", std::string("{\"name\":\"\xff\"}")).reply.body, kNoName);
}

TEST(DispatchBody, OutputSwitchWithoutABooleanEnabledIsRefusedAndQueuesNothing) {
  for (std::optional<std::string> body :
       {std::optional<std::string>(), std::optional<std::string>("nope"), std::optional<std::string>(R"({"enabled":"yes"})"),
        std::optional<std::string>(R"({"enabled":1})"), std::optional<std::string>(R"({"enable":true})"),
        std::optional<std::string>(R"({"enabled":null})")}) {
    Outcome out = run("POST", "/api/output", body);
    EXPECT_FALSE(out.command.has_value()) << body.value_or("(no body)");
    EXPECT_EQ(out.reply.status, 400) << body.value_or("(no body)");
    EXPECT_EQ(out.reply.body, R"({"ok":false,"error":"Missing 'enabled' field"})");
  }
  Outcome on = run("POST", "/api/output", R"({"enabled":true})");
  ASSERT_TRUE(on.command.has_value());
  EXPECT_TRUE(std::get<cmd::SetOutput>(on.command->args).enabled);
  Outcome off = run("POST", "/api/output", R"({"enabled":false})");
  ASSERT_TRUE(off.command.has_value());
  EXPECT_FALSE(std::get<cmd::SetOutput>(off.command->args).enabled);
}

TEST(DispatchBody, PtzTakesNoViewerUnlessOneIsGivenAndKeepsTheWholeBody) {
  // The handler refuses a request without a viewer; none is ever read as viewer 0.
  Outcome out = run("POST", "/api/ptz", "not json");
  auto& ptz = std::get<cmd::Ptz>(out.command->args);
  EXPECT_EQ(ptz.viewer, std::nullopt);
  EXPECT_EQ(ptz.body, "not json");
  for (const char* body : {R"({"viewer":"0"})", R"({"viewer":-1})", R"({"viewer":1.5})", "{}"}) {
    EXPECT_EQ(std::get<cmd::Ptz>(run("POST", "/api/ptz", body).command->args).viewer, std::nullopt) << body;
  }
  out = run("POST", "/api/ptz", R"({"viewer":4,"action":"zoom"})");
  EXPECT_EQ(std::get<cmd::Ptz>(out.command->args).viewer, 4u);
}

TEST(DispatchBody, BandwidthModesIgnoreLetterCase) {
  auto mode_of = [](const std::string& mode) {
    Outcome out = run("POST", "/api/viewers/0/bandwidth", R"({"mode":")" + mode + "\"}");
    return std::get<cmd::SetViewerBandwidth>(out.command->args).bandwidth;
  };
  EXPECT_EQ(mode_of("PROXY"), ndi::NdiBandwidth::Lowest);
  EXPECT_EQ(mode_of("pxy"), ndi::NdiBandwidth::Lowest);
  EXPECT_EQ(mode_of("Full"), ndi::NdiBandwidth::Highest);
  EXPECT_EQ(mode_of("Global"), std::nullopt);
}

TEST(DispatchBody, StereoPairsNeedEightBooleans) {
  const std::string refusal = R"({"ok":false,"error":"'pairs' must be an array of 8 booleans"})";
  EXPECT_EQ(run("PATCH", "/api/viewers/0/stereo_pairs", R"({"pairs":[true,true,true,true,true,true,true]})").reply.body,
            refusal);
  EXPECT_EQ(run("PATCH", "/api/viewers/0/stereo_pairs", R"({"pairs":[true,true,true,true,true,true,true,1]})").reply.body,
            refusal);
  Outcome out = run("PATCH", "/api/viewers/0/stereo_pairs", R"({"pairs":[false,true,false,false,false,false,false,true]})");
  auto pairs = std::get<cmd::SetStereoPairs>(out.command->args).pairs;
  EXPECT_EQ(pairs, (std::array<bool, 8>{false, true, false, false, false, false, false, true}));
}

TEST(DispatchBody, OnlyACaptionGivenAsTextOrNullIsQueued) {
  Outcome out = run("POST", "/api/viewers/2/caption", R"({"caption":null})");
  EXPECT_EQ(std::get<cmd::SetViewerCaption>(out.command->args).caption, std::nullopt);
  out = run("POST", "/api/viewers/2/caption", R"({"caption":" Cam "})");
  EXPECT_EQ(std::get<cmd::SetViewerCaption>(out.command->args).caption, " Cam ");
  const std::string missing = R"x({"ok":false,"error":"Missing 'caption' field (text, or null to remove it)"})x";
  const struct {
    std::string body;
    std::string reply;
  } refused[] = {
      {R"({"caption":)", R"({"ok":false,"error":"Invalid JSON"})"},
      {"garbage", R"({"ok":false,"error":"Invalid JSON"})"},
      {"", R"({"ok":false,"error":"Invalid JSON"})"},
      {"{}", missing},
      {R"({"caption":5})", missing},
      {R"({"caption":["x"]})", missing},
      {R"(["caption"])", missing},
  };
  for (const auto& c : refused) {
    out = run("POST", "/api/viewers/2/caption", c.body);
    EXPECT_EQ(out.reply.status, 400) << c.body;
    EXPECT_EQ(out.reply.body, c.reply) << c.body;
    EXPECT_FALSE(out.command.has_value()) << c.body;
  }
}

TEST(DispatchBody, IsoShowIdFollowsItsDefault) {
  Outcome out = run("POST", "/api/iso/start", R"({"viewer":1,"output_dir":"/rec"})");
  EXPECT_EQ(std::get<cmd::IsoStart>(out.command->args).show_id, "ovrex-iso");
}

// The refusal of a body in which an object names `key` twice, the second time at `column` of
// line 1.
std::string repeated_member_reply(const std::string& key, std::size_t column) {
  return R"({"error":"Invalid request body: duplicate field `)" + key + "` at line 1 column " +
         std::to_string(column) + R"(","ok":false})";
}

TEST(DispatchBody, AMemberGivenTwiceAnywhereInTheBodyIsRefusedWithOneTextAndQueuesNothing) {
  const std::string box = R"({"x":0,"y":0,"width":0.5,"height":0.5,"viewer_number":1)";
  const struct {
    std::string method, path, body, key;
    std::size_t column;
  } cases[] = {
      // Either order: the one with the text last is refused as well as the other.
      {"POST", "/api/viewers/0/caption", R"({"caption":5,"caption":"x"})", "caption", 14},
      {"POST", "/api/viewers/0/caption", R"({"caption":"x","caption":5})", "caption", 16},
      {"POST", "/api/output", R"({"enabled":true,"enabled":false})", "enabled", 17},
      // Members the route does not read, and members deeper in the body.
      {"POST", "/api/layout", R"({"name":"2x2","note":1,"note":2})", "note", 24},
      {"PATCH", "/api/layouts/designer/Studio", R"({"boxes":[)" + box + R"(,"x":1}]})", "x", 67},
      {"PATCH", "/api/preferences", R"({"output_fps":25,"extra":{"a":1,"a":2}})", "a", 33},
      {"POST", "/api/ptz", R"({"viewer":0,"command":"zoom","zoom":0.1,"zoom":0.9})", "zoom", 41},
      {"PUT", "/api/launchpad/audio",
       R"({"name":"A","embedded":true,"external":{"device_name":"Studio In","device_name":"Mono Mic",)"
       R"("channel_offset":0,"channel_count":1}})",
       "device_name", 67},
      {"PUT", "/api/launchpad/audio", R"(["A",true,null,false,{"k":1,"k":2}])", "k", 29},
  };
  for (const auto& c : cases) {
    Outcome out = run(c.method, c.path, c.body);
    EXPECT_EQ(out.reply.status, 400) << c.method << " " << c.path << " " << c.body;
    EXPECT_EQ(out.reply.body, repeated_member_reply(c.key, c.column)) << c.method << " " << c.path << " " << c.body;
    EXPECT_FALSE(out.command.has_value()) << c.method << " " << c.path << " " << c.body;
  }
  // A body that is no JSON is still each route's own affair.
  EXPECT_TRUE(run("POST", "/api/ptz", "junk").command.has_value());
}

struct AudioCase {
  std::string body;
  std::string error;  // empty: accepted
};

class LaunchpadAudio : public ::testing::TestWithParam<AudioCase> {};

TEST_P(LaunchpadAudio, ValidatesTheRequestAgainstTheDevice) {
  const AudioCase& c = GetParam();
  Outcome out = run("PUT", "/api/launchpad/audio", c.body);
  if (c.error.empty()) {
    EXPECT_TRUE(out.command.has_value()) << c.body << " -> " << out.reply.body;
  } else {
    EXPECT_FALSE(out.command.has_value());
    EXPECT_EQ(out.reply.status, 400);
    EXPECT_EQ(out.reply.body, err_json(400, c.error).body) << c.body;
  }
}

std::string ext(const std::string& fields) {
  return R"({"name":"A","embedded":false,"external":{)" + fields + "}}";
}

INSTANTIATE_TEST_SUITE_P(
    Requests, LaunchpadAudio,
    ::testing::Values(
        AudioCase{R"({"name":"  A  ","embedded":true})", ""},
        AudioCase{R"({"name":"A","embedded":true,"external":null,"dock_meter_strip":true})", ""},
        AudioCase{R"(["A",true,null])", ""},
        AudioCase{R"(["A",true])", "Invalid request body: invalid length 2, expected struct WebLaunchpadAudioRequest with 4 elements at line 1 column 10"},
        AudioCase{R"({"name":"   ","embedded":true})", "Missing launchpad 'name'"},
        AudioCase{ext(R"("device_name":"Studio In","channel_offset":6,"channel_count":2)"), ""},
        AudioCase{ext(R"("device_name":" Studio In ","channel_offset":0,"channel_count":8,"delay_ms":5000)"), ""},
        AudioCase{ext(R"("device_name":"Studio In","channel_offset":7,"channel_count":2)"),
                  "Channel offset must be aligned to a channel block"},
        AudioCase{ext(R"("device_name":"Studio In","channel_offset":0,"channel_count":16)"),
                  "Channel count 16 exceeds device maximum 8"},
        AudioCase{ext(R"("device_name":"Studio In","channel_offset":8,"channel_count":4)"),
                  "Selected channel range exceeds device channels"},
        AudioCase{ext(R"("device_name":"Studio In","channel_offset":18446744073709551612,"channel_count":4)"),
                  "Selected channel range exceeds device channels"},
        AudioCase{ext(R"("device_name":"Studio In","channel_offset":0,"channel_count":0)"),
                  "Channel count must be greater than 0"},
        AudioCase{ext(R"("device_name":"Nowhere","channel_offset":0,"channel_count":2)"),
                  "Audio input device 'Nowhere' not found"},
        AudioCase{ext(R"("device_name":"  ","channel_offset":0,"channel_count":2)"), "Audio input device '' not found"}));

TEST(LaunchpadAudioRequest, KeepsTrimmedNamesAndLimitsTheDelay) {
  Outcome out = run("PUT", "/api/launchpad/audio",
                    ext(R"("device_name":" Studio In ","channel_offset":2,"channel_count":2,"delay_ms":5000)"));
  const WebLaunchpadAudioRequest& r = std::get<cmd::SetLaunchpadAudio>(out.command->args).request;
  ASSERT_TRUE(r.external.has_value());
  EXPECT_EQ(r.external->device_name, "Studio In");
  EXPECT_EQ(r.external->delay_ms, 2000u);
  out = run("PUT", "/api/launchpad/audio", R"({"name":"  Main  ","embedded":true})");
  const WebLaunchpadAudioRequest& plain = std::get<cmd::SetLaunchpadAudio>(out.command->args).request;
  EXPECT_EQ(plain.name, "Main");
  EXPECT_FALSE(plain.external.has_value());
  EXPECT_FALSE(plain.dock_meter_strip);
}

TEST(LaunchpadAudioRequest, MissingEmbeddedIsAnInvalidBodyInTheSortedErrorForm) {
  Outcome out = run("PUT", "/api/launchpad/audio", R"({"name":"A"})");
  EXPECT_EQ(out.reply.status, 400);
  EXPECT_TRUE(out.reply.body.starts_with(R"({"error":"Invalid request body: missing field `embedded`)")) << out.reply.body;
  EXPECT_TRUE(out.reply.body.ends_with(R"(","ok":false})"));
  out = run("PUT", "/api/launchpad/audio", R"({"name":"A","embedded":true,"embedded":true})");
  EXPECT_TRUE(out.reply.body.find("duplicate field `embedded`") != std::string::npos) << out.reply.body;
}

TEST(DispatchWait, ReplyInTimeIsReturnedUnchanged) {
  Queue queue;
  std::thread loop([&] {
    for (;;) {
      if (auto c = queue.receiver().try_recv()) {
        c->reply.send(WebResponse{201, R"({"x":1})"});
        return;
      }
      std::this_thread::sleep_for(1ms);
    }
  });
  DispatchOptions options = no_wait();
  options.reply_wait = ovrex::test::kHangTimeout;
  WebResponse reply = dispatch("GET", "/api/status", body_of({}), queue.sender(), options);
  loop.join();
  EXPECT_EQ(reply, (WebResponse{201, R"({"x":1})"}));
}

TEST(DispatchWait, ADroppedCommandAndAGoneQueueAreBothShuttingDown) {
  Queue queue;
  std::thread loop([&] {
    for (;;) {
      if (auto c = queue.receiver().try_recv()) return;  // dropped without a reply
      std::this_thread::sleep_for(1ms);
    }
  });
  DispatchOptions options = no_wait();
  // A reply wait that does not run out while the test runs: only the dropped reply can end it.
  options.reply_wait = std::chrono::hours(1);
  WebResponse reply = dispatch("GET", "/api/status", body_of({}), queue.sender(), options);
  loop.join();
  // The command will never run: not a time-out, after which it still might.
  EXPECT_EQ(reply, (WebResponse{503, R"({"ok":false,"error":"App shutting down"})"}));

  auto [sender, receiver] = make_command_queue();
  { CommandReceiver gone = std::move(receiver); }
  reply = dispatch("GET", "/api/status", body_of({}), sender, options);
  EXPECT_EQ(reply, (WebResponse{503, R"({"ok":false,"error":"App shutting down"})"}));
}

TEST(ErrJson, WritesSortedKeysWithTheMessageEscaped) {
  EXPECT_EQ(err_json(404, R"(Source "x" not found)").body, R"({"error":"Source \"x\" not found","ok":false})");
  EXPECT_EQ(err_json(404, "x").status, 404);
}

// ---------------------------------------------------------------------------------------------
// Published read-only documents.

struct PublishCounter {
  std::vector<ReadDocument> built;
  int version = 1;
  WebResponse operator()(ReadDocument document) {
    built.push_back(document);
    return WebResponse{200, "doc" + std::to_string(static_cast<int>(document)) + "v" + std::to_string(version)};
  }
};

TEST(ReadSnapshots, OnlyDocumentsAskedForArePublishedAndAnswered) {
  ReadSnapshots snapshots(2s);
  const auto t0 = ReadSnapshots::Clock::time_point(std::chrono::hours(1));
  PublishCounter counter;
  auto build = [&counter](ReadDocument d) { return counter(d); };
  EXPECT_EQ(snapshots.answer(ReadDocument::Status, t0), std::nullopt);  // asked: published from now on
  snapshots.publish(build, t0 + 16ms);
  EXPECT_EQ(counter.built, std::vector<ReadDocument>{ReadDocument::Status});
  EXPECT_EQ(snapshots.answer(ReadDocument::Status, t0 + 20ms), (WebResponse{200, "doc0v1"}));
  EXPECT_EQ(snapshots.answer(ReadDocument::Viewers, t0 + 20ms), std::nullopt);
  counter.version = 2;
  snapshots.publish(build, t0 + 33ms);
  EXPECT_EQ(snapshots.answer(ReadDocument::Status, t0 + 40ms), (WebResponse{200, "doc0v2"}));
  EXPECT_EQ(snapshots.answer(ReadDocument::Viewers, t0 + 40ms), (WebResponse{200, "doc2v2"}));
}

TEST(ReadSnapshots, WithdrawnUntilTheNextFrameAndDroppedWhenNobodyAsks) {
  ReadSnapshots snapshots(2s);
  const auto t0 = ReadSnapshots::Clock::time_point(std::chrono::hours(1));
  PublishCounter counter;
  auto build = [&counter](ReadDocument d) { return counter(d); };
  snapshots.answer(ReadDocument::Sources, t0);
  snapshots.publish(build, t0);
  ASSERT_TRUE(snapshots.answer(ReadDocument::Sources, t0).has_value());
  snapshots.withdraw();
  EXPECT_EQ(snapshots.answer(ReadDocument::Sources, t0), std::nullopt);
  snapshots.publish(build, t0 + ReadSnapshots::kKeepPublishing);
  EXPECT_TRUE(snapshots.answer(ReadDocument::Sources, t0 + ReadSnapshots::kKeepPublishing).has_value());
  counter.built.clear();
  snapshots.publish(build, t0 + 3 * ReadSnapshots::kKeepPublishing);
  EXPECT_TRUE(counter.built.empty());
  EXPECT_EQ(snapshots.answer(ReadDocument::Sources, t0 + 3 * ReadSnapshots::kKeepPublishing), std::nullopt);
}

TEST(ReadSnapshots, AnsweredOnlyWhileTheMainLoopRanAFrameWithinTheReplyWait) {
  ReadSnapshots snapshots(2s);
  const auto t0 = ReadSnapshots::Clock::time_point(std::chrono::hours(1));
  PublishCounter counter;
  auto build = [&counter](ReadDocument d) { return counter(d); };
  snapshots.answer(ReadDocument::Status, t0);
  snapshots.publish(build, t0);
  EXPECT_EQ(snapshots.answer(ReadDocument::Status, t0 - 1ms), (WebResponse{200, "doc0v1"}))
      << "a frame that published after the request's reading of the clock";
  EXPECT_EQ(snapshots.answer(ReadDocument::Status, t0 + 2s), (WebResponse{200, "doc0v1"}));
  // The loop ran no frame for longer than a queued request waits: requests go to the queue,
  // where a hung loop answers "Timeout".
  EXPECT_EQ(snapshots.answer(ReadDocument::Status, t0 + 2s + 1ns), std::nullopt);
  EXPECT_EQ(snapshots.answer(ReadDocument::Status, t0 + 5s), std::nullopt);
  // The loop runs again: the next frame's document is answered at once.
  counter.version = 2;
  snapshots.publish(build, t0 + 5s + 16ms);
  EXPECT_EQ(snapshots.answer(ReadDocument::Status, t0 + 5s + 20ms), (WebResponse{200, "doc0v2"}));
}

TEST(ReadSnapshots, DocumentsOfPathsAndReadOnlyCommands) {
  EXPECT_EQ(read_document_of("GET", "/api/status"), ReadDocument::Status);
  EXPECT_EQ(read_document_of("GET", "/api/sources"), ReadDocument::Sources);
  EXPECT_EQ(read_document_of("GET", "/api/viewers"), ReadDocument::Viewers);
  EXPECT_EQ(read_document_of("HEAD", "/api/status"), std::nullopt);
  EXPECT_EQ(read_document_of("POST", "/api/status"), std::nullopt);
  EXPECT_EQ(read_document_of("GET", "/api/snapshot"), std::nullopt);
  EXPECT_TRUE(is_read_only(cmd::Status{}));
  EXPECT_TRUE(is_read_only(cmd::Preferences{}));
  EXPECT_FALSE(is_read_only(cmd::SetLayout{"x"}));
  EXPECT_FALSE(is_read_only(cmd::AssignViewer{1, "CAM"}));
  EXPECT_FALSE(is_read_only(cmd::SetDiscovery{"{}"}));
}

TEST(DispatchWithoutWaiting, QueuesTheCommandAndLeavesTheWaitToTheCaller) {
  auto [sender, receiver] = make_command_queue();
  DispatchOptions options;
  options.reply_wait = std::chrono::hours(24);
  auto outcome = dispatch_without_waiting("POST", "/api/layout", [] { return BodyRead{std::string(R"({"name":"A"})")}; },
                                          sender, options);
  auto* pending = std::get_if<PendingReply>(&outcome);
  ASSERT_NE(pending, nullptr);
  std::optional<WebCommand> command = receiver.try_recv();
  ASSERT_TRUE(command.has_value());
  EXPECT_EQ(command_name(command->args), "SetLayout");
  ASSERT_TRUE(command->reply.send(WebResponse{200, "done"}));
  EXPECT_EQ(pending->wait(), (WebResponse{200, "done"}));

  auto refused = dispatch_without_waiting("POST", "/api/layout", [] { return BodyRead{std::string("{}")}; }, sender,
                                          options);
  ASSERT_TRUE(std::holds_alternative<WebResponse>(refused));
  EXPECT_EQ(std::get<WebResponse>(refused).status, 400);

  auto dropped = dispatch_without_waiting("GET", "/api/status", [] { return BodyRead{}; }, sender, options);
  ASSERT_TRUE(std::holds_alternative<PendingReply>(dropped));
  { CommandReceiver gone = std::move(receiver); }  // the main loop's end goes with its queue
  EXPECT_EQ(std::get<PendingReply>(dropped).wait(), (WebResponse{503, R"({"ok":false,"error":"App shutting down"})"}));
}


// The README's API reference: a listed route, in the "- `METHOD /api/...`" form with its example
// body after " with ", and the text that continues the entry on the indented lines below it.
struct ListedRoute {
  std::string method;
  std::string path;
  std::optional<std::string> body;
};

std::vector<ListedRoute> routes_listed_in_readme() {
  std::ifstream file(std::string(OVREX_SOURCE_DIR) + "/README.md");
  std::stringstream text;
  text << file.rdbuf();
  const std::string readme = text.str();
  const std::size_t start = readme.find("\n### API reference\n");
  if (start == std::string::npos) return {};
  const std::size_t end = readme.find("\n## ", start);
  std::istringstream section(readme.substr(start, end == std::string::npos ? std::string::npos : end - start));

  // Each entry joined into one line, its continuation lines without their indentation.
  std::vector<std::string> entries;
  for (std::string line; std::getline(section, line);) {
    if (line.starts_with("- ")) {
      entries.push_back(line);
    } else if (line.starts_with("  ") && !entries.empty()) {
      entries.back() += " " + line.substr(line.find_first_not_of(' '));
    } else {
      entries.emplace_back();  // ends the entry before it
    }
  }
  static const std::regex kRoute(R"(^- `(GET|POST|PUT|PATCH|DELETE) (/api/[^`]*)`( with `([^`]*)`)?)");
  std::vector<ListedRoute> routes;
  for (const std::string& entry : entries) {
    std::smatch m;
    if (!std::regex_search(entry, m, kRoute)) continue;
    ListedRoute route{m[1].str(), m[2].str(), std::nullopt};
    if (m[4].matched) route.body = m[4].str();
    route.path = std::regex_replace(route.path, std::regex(R"(\{i\})"), "0");
    route.path = std::regex_replace(route.path, std::regex(R"(\{name\})"), "Studio");
    routes.push_back(std::move(route));
  }
  return routes;
}

template <std::size_t... I>
std::set<std::string> every_command_name(std::index_sequence<I...>) {
  return {std::string(command_name(WebCommandArgs(std::in_place_index<I>)))...};
}

TEST(ReadmeApiReference, EveryListedExampleBodyWithAMemberGivenTwiceIsRefusedAndQueuesNothing) {
  const std::vector<ListedRoute> routes = routes_listed_in_readme();
  ASSERT_FALSE(routes.empty()) << "no routes found under \"### API reference\" in README.md";
  std::size_t bodies = 0;
  for (const ListedRoute& route : routes) {
    if (!route.body) continue;
    ++bodies;
    // The example with its first member given once more at its end.
    Result<json::Value> example = json::parse(*route.body);
    ASSERT_TRUE(example && example->is_object() && !example->members.empty()) << *route.body;
    const json::Member& first = example->members.front();
    const std::string before_end = route.body->substr(0, route.body->rfind('}'));
    const std::string repeated =
        before_end + ",\"" + first.key + "\":" + json::to_generic(first.value).dump() + "}";
    Outcome out = run(route.method, route.path, repeated);
    EXPECT_EQ(out.reply.status, 400) << route.method << " " << route.path << " with " << repeated;
    EXPECT_EQ(out.reply.body, repeated_member_reply(first.key, before_end.size() + 2))
        << route.method << " " << route.path << " with " << repeated;
    EXPECT_FALSE(out.command.has_value()) << route.method << " " << route.path << " with " << repeated;
  }
  EXPECT_GE(bodies, 24u) << "every route that reads a body has an example";
}

TEST(ReadmeApiReference, EveryListedRouteWithItsExampleMakesACommandAndEveryCommandIsListed) {
  const std::vector<ListedRoute> routes = routes_listed_in_readme();
  ASSERT_FALSE(routes.empty()) << "no routes found under \"### API reference\" in README.md";
  std::set<std::string> made;
  for (const ListedRoute& route : routes) {
    // The stream is served by the HTTP thread itself, before the dispatcher.
    if (route.path == "/api/stream") continue;
    Outcome out = run(route.method, route.path, route.body);
    ASSERT_TRUE(out.command.has_value()) << route.method << " " << route.path << " with "
                                         << route.body.value_or("no body") << ": " << out.reply.body;
    made.insert(std::string(command_name(out.command->args)));
  }
  std::set<std::string> unlisted = every_command_name(std::make_index_sequence<std::variant_size_v<WebCommandArgs>>());
  for (const std::string& name : made) unlisted.erase(name);
  EXPECT_TRUE(unlisted.empty()) << "no route in the README's API reference makes " << *unlisted.begin();
}

}  // namespace
}  // namespace ovrex::web
