// Commands whose change the database does not store: each answers 500 with the database's message,
// the running program goes on as stored, and after a restart everything the API acknowledged is
// there and nothing it refused.

#include <gmock/gmock.h>

#include <functional>

#include "web_engine_fixture.h"

namespace ovrex::web::test {
namespace {

using ::testing::HasSubstr;

// Runs each command in the table below while the database refuses every write. It expects a 500
// that carries the database's message, then checks that the named documents read the same now and
// after the engine is rebuilt. Each case starts a fresh engine with the web API enabled at its own
// port, makes its acknowledged requests, takes a snapshot of the documents, and only then takes
// the write lock. Two further tests check that a change acknowledged after a refused one survives
// a restart, and that a refused port move leaves the server listening where it was.
constexpr const char* kOk = R"({"ok":true})";

struct Request {
  std::string method;
  std::string target;
  std::string body;
};

// One row of the table: each request in before must answer 200, and each target in documents is
// read by GET and must give the same body before the refused request, after it and after a
// restart.
struct UnstoredCase {
  const char* what;
  std::vector<Request> before;  // acknowledged requests made first
  Request refused;              // made while every write fails
  std::vector<std::string> documents;  // what must read the same before, after and after a restart
};

std::vector<UnstoredCase> unstored_cases() {
  // Shared by every launchpad case, since all their changes show in this one list.
  const std::vector<std::string> launchpads{"/api/launchpads"};
  // The route rename and removal cases first create route 0 through before, so the refused PATCH
  // or DELETE on /api/router/0 has an existing route to act on; the other cases start from what
  // the engine stores at start.
  return {
      {"preferences", {}, {"PATCH", "/api/preferences", R"({"output_fps":26,"dark_mode":false})"},
       {"/api/preferences", "/api/output"}},
      {"program output switch", {}, {"POST", "/api/output", R"({"enabled":true})"}, {"/api/output"}},
      {"new route", {}, {"POST", "/api/router", R"({"name":"Out A"})"}, {"/api/router"}},
      {"renamed route",
       {{"POST", "/api/router", R"({"name":"Out A"})"}},
       {"PATCH", "/api/router/0", R"({"name":"Out B"})"},
       {"/api/router"}},
      {"removed route",
       {{"POST", "/api/router", R"({"name":"Out A"})"}},
       {"DELETE", "/api/router/0", ""},
       {"/api/router"}},
      {"launchpad NDI switch", {}, {"POST", "/api/launchpad/ndi", R"({"name":"Launchpad 2","enabled":true})"},
       launchpads},
      {"launchpad DeckLink switch", {},
       {"POST", "/api/launchpad/decklink", R"({"name":"Launchpad 2","enabled":true})"}, launchpads},
      {"launchpad disabled", {}, {"POST", "/api/launchpad/enabled", R"({"name":"Launchpad 2","enabled":false})"},
       launchpads},
      {"launchpad audio", {},
       {"PUT", "/api/launchpad/audio", R"({"name":"Launchpad 2","embedded":false,"dock_meter_strip":true})"},
       launchpads},
      {"launchpad activated", {}, {"POST", "/api/launchpad", R"({"name":"Launchpad 2"})"}, launchpads},
      {"launchpad renamed", {}, {"PATCH", "/api/launchpad", R"({"old_name":"Launchpad 2","new_name":"Studio"})"},
       launchpads},
      {"layout chosen", {}, {"POST", "/api/layout", R"({"name":"3x3"})"}, {"/api/layouts/designer"}},
      {"custom layout created", {}, {"POST", "/api/layouts/designer", R"({"name":"Show"})"},
       {"/api/layouts/designer"}},
      {"audio output cleared", {}, {"DELETE", "/api/audio/output", ""}, {"/api/preferences"}},
  };
}

class UnstoredChanges : public WebEngineTest {
 protected:
  // Bodies come back in the order of targets, so two results compare entry by entry; a non-200
  // answer is reported, but its body is still kept.
  std::vector<std::string> read(const std::vector<std::string>& targets) {
    std::vector<std::string> bodies;
    for (const std::string& target : targets) {
      const HttpReply reply = call("GET", target);
      EXPECT_EQ(reply.status, 200) << target;
      bodies.push_back(reply.body);
    }
    return bodies;
  }

  // The engine with its API switched on at the port it listens on, as stored, so a preferences
  // change does not move or stop the server.
  void start_enabled() {
    start();
    config::MultiviewerConfig next = app->config;
    next.web_api_enabled = true;
    next.web_api_port = port;
    // Stored before any case request and outside the write lock, so this write always succeeds and
    // is already part of the snapshot taken later.
    ASSERT_TRUE(app->store_config(std::move(next)));
  }

  // The server is stopped before the engine it serves is dropped; start() then builds both again,
  // so only what was stored can show after this.
  void restart() {
    web->stop();
    web.reset();
    app.reset();
    start();
  }
};

TEST_F(UnstoredChanges, ACommandWhoseSaveFailsAnswers500AndChangesNothingNowOrAfterARestart) {
  for (const UnstoredCase& c : unstored_cases()) {
    SCOPED_TRACE(c.what);
    start_enabled();
    for (const Request& r : c.before) ASSERT_EQ(call(r.method, r.target, r.body).status, 200) << r.target;
    const std::vector<std::string> stored = read(c.documents);
    {
      // Every write fails only while this scope lasts; it ends before the read-back and the
      // restart, which must be able to use the database.
      core::test::WriteLock lock(*app);
      const HttpReply reply = call(c.refused.method, c.refused.target, c.refused.body);
      EXPECT_EQ(reply.status, 500) << reply.body;
      EXPECT_THAT(reply.body, HasSubstr("database is locked"));
      EXPECT_THAT(reply.body, HasSubstr(R"("ok":false)"));
    }
    // The refused change must not show even in the running engine, not only after it reloads.
    EXPECT_EQ(read(c.documents), stored) << "the running program as stored";
    restart();
    EXPECT_EQ(read(c.documents), stored) << "after a restart";
    // This case's engine is torn down so the next iteration's start_enabled starts a new one.
    web->stop();
    web.reset();
    app.reset();
  }
}

TEST_F(UnstoredChanges, AChangeAcknowledgedAfterARefusedOneIsKeptAcrossARestart) {
  start_enabled();
  {
    core::test::WriteLock lock(*app);
    EXPECT_EQ(call("PATCH", "/api/preferences", R"({"output_fps":26})").status, 500);
    EXPECT_EQ(call("POST", "/api/router", R"({"name":"Out A"})").status, 500);
  }
  // 30 is the value stored before the refused patch, so the refused 26 must not show.
  EXPECT_THAT(call("GET", "/api/preferences").body, HasSubstr(R"("output_fps":30)"));
  EXPECT_EQ(call("GET", "/api/router").body, R"({"routes":[]})");
  EXPECT_EQ(call("PATCH", "/api/preferences", R"({"output_fps":26})").body, kOk);
  // Index 0 shows that the refused Out A took no place in the route list.
  EXPECT_EQ(call("POST", "/api/router", R"({"name":"Out B"})").body, R"({"index":0,"ok":true})");
  restart();
  EXPECT_THAT(call("GET", "/api/preferences").body, HasSubstr(R"("output_fps":26)"));
  EXPECT_THAT(call("GET", "/api/router").body, HasSubstr(R"("name":"Out B")"));
  EXPECT_EQ(app->router.routes().size(), 1u);
}

TEST_F(UnstoredChanges, APortMoveWhoseSaveFailsKeepsTheServerWhereItIs) {
  start_enabled();
  const std::uint16_t other = free_port();
  {
    core::test::WriteLock lock(*app);
    const HttpReply reply = call("PATCH", "/api/preferences",
                                 R"({"web_api_port":)" + std::to_string(other) + "}");
    EXPECT_EQ(reply.status, 500);
  }
  // Still served where it was; the stored port is not the refused one.
  EXPECT_EQ(web->port, std::optional<std::uint16_t>(port));
  EXPECT_EQ(call("GET", "/api/output").status, 200);
  // An empty result means no reply came from the refused port.
  EXPECT_FALSE(http(other, "GET", "/api/output")) << "nothing listens on the refused port";
  EXPECT_EQ(app->config.web_api_port, port);
  // Checked both in memory and as reloaded from the database, since the refused port could be left
  // in either one alone.
  EXPECT_EQ(db().load_config().value().web_api_port, port);
}

}  // namespace
}  // namespace ovrex::web::test
