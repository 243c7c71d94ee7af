// Layout changes on a database that is full: the layout row fits, the configuration record's save
// after it does not. Each change answers 500, and the layouts, the record and the running program
// stay as they were stored, also after a restart.

#include <gmock/gmock.h>

#include "config/database.h"
#include "web_engine_fixture.h"

namespace ovrex::web::test {
namespace {

using ::testing::HasSubstr;

constexpr const char* kFirstBoxes =
    R"({"boxes":[{"x":0,"y":0,"width":0.5,"height":0.5,"viewer_number":1},)"
    R"({"x":0.5,"y":0,"width":0.5,"height":0.5,"viewer_number":2}]})";
constexpr const char* kSecondBoxes = R"({"boxes":[{"x":0.01,"y":0,"width":0.5,"height":0.5,"viewer_number":1}]})";

struct Request {
  std::string method;
  std::string target;
  std::string body;
};

struct FullCase {
  const char* what;
  bool shown;       // the layout L5 is the one on screen
  Request refused;  // made while the database is full
};

class FullDatabase : public WebEngineTest {
 protected:
  // Holds the engine's connection to the pages the file has now, and makes every write of the
  // settings table (the record's save) need a megabyte more: the layout rows still fit, the record
  // does not. SQLite answers "database or disk is full", as on a full disk.
  void fill_up() {
    config::Database& db = app->database;
    auto pages = db.prepare("PRAGMA page_count");
    ASSERT_TRUE(pages.ok()) << pages.error();
    ASSERT_EQ(pages->step(), config::Statement::Step::Row);
    const std::int64_t count = pages->integer(0).value();
    ASSERT_TRUE(db.exec("PRAGMA max_page_count = " + std::to_string(count + 2)).ok());
    ASSERT_TRUE(db.exec("CREATE TEMP TRIGGER grow BEFORE INSERT ON main.settings BEGIN "
                        "INSERT INTO router_routes (name) VALUES (zeroblob(1048576)); END;")
                    .ok());
  }

  static constexpr const char* kDocuments[] = {"/api/layouts/designer", "/api/layouts", "/api/launchpads"};

  std::vector<std::string> read_documents() {
    std::vector<std::string> bodies;
    for (const char* target : kDocuments) {
      const HttpReply reply = call("GET", target);
      EXPECT_EQ(reply.status, 200) << target;
      bodies.push_back(reply.body);
    }
    return bodies;
  }

  // Names the documents that differ (they are long).
  void expect_documents(const std::vector<std::string>& stored, const char* when) {
    const std::vector<std::string> now = read_documents();
    for (std::size_t i = 0; i < stored.size(); ++i) {
      EXPECT_TRUE(now.at(i) == stored[i]) << kDocuments[i] << " " << when;
    }
  }

  void restart() {
    web->stop();
    web.reset();
    app.reset();
    start();
  }
};

TEST_F(FullDatabase, ALayoutChangeWhoseRecordCannotBeSavedAnswers500AndChangesNothingNowOrAfterARestart) {
  const FullCase cases[] = {
      {"boxes replaced", false, {"PATCH", "/api/layouts/designer/L5", kSecondBoxes}},
      {"boxes of the layout on screen replaced", true, {"PATCH", "/api/layouts/designer/L5", kSecondBoxes}},
      {"layout created", false, {"POST", "/api/layouts/designer", R"({"name":"L6"})"}},
      {"layout cloned", false, {"POST", "/api/layouts/designer", R"({"name":"L6","clone_from":"L5"})"}},
      {"layout renamed", false, {"PATCH", "/api/layouts/designer/rename", R"({"old_name":"L5","new_name":"L6"})"}},
      {"layout on screen renamed", true,
       {"PATCH", "/api/layouts/designer/rename", R"({"old_name":"L5","new_name":"L6"})"}},
      {"layout deleted", false, {"DELETE", "/api/layouts/designer/L5", ""}},
  };
  for (const FullCase& c : cases) {
    SCOPED_TRACE(c.what);
    start();
    (void)call("DELETE", "/api/layouts/designer/L5");  // what the case before left
    (void)call("DELETE", "/api/layouts/designer/L6");
    ASSERT_EQ(call("POST", "/api/layout", R"({"name":"2x2"})").status, 200);
    ASSERT_EQ(call("POST", "/api/layouts/designer", R"({"name":"L5"})").status, 200);
    ASSERT_EQ(call("PATCH", "/api/layouts/designer/L5", kFirstBoxes).status, 200);
    if (c.shown) {
      ASSERT_EQ(call("POST", "/api/layout", R"({"name":"L5"})").status, 200);
    }
    const std::vector<std::string> stored = read_documents();
    const config::MultiviewerConfig record = app->config;
    const std::size_t viewers = app->viewers.size();

    fill_up();
    const HttpReply reply = call(c.refused.method, c.refused.target, c.refused.body);
    EXPECT_EQ(reply.status, 500) << reply.body;
    EXPECT_THAT(reply.body, HasSubstr("database or disk is full"));

    expect_documents(stored, "in the running program");
    EXPECT_EQ(app->config.custom_layouts, record.custom_layouts);
    EXPECT_EQ(app->config.layout.name(), record.layout.name());
    EXPECT_EQ(app->viewers.size(), viewers);
    restart();
    expect_documents(stored, "after a restart");
    const std::optional<config::CustomLayout> l5 = db().get_layout("L5");
    ASSERT_TRUE(l5.has_value()) << "the reopened database";
    EXPECT_EQ(l5->boxes.size(), 2u);
    EXPECT_FALSE(db().get_layout("L6").has_value());
    web->stop();
    web.reset();
    app.reset();
  }
}

TEST_F(FullDatabase, TheSameChangeGoesThroughOnceThereIsRoomAgain) {
  start();
  ASSERT_EQ(call("POST", "/api/layouts/designer", R"({"name":"L5"})").status, 200);
  fill_up();
  ASSERT_EQ(call("PATCH", "/api/layouts/designer/L5", kSecondBoxes).status, 500);
  ASSERT_TRUE(app->database.exec("DROP TRIGGER temp.grow").ok());
  EXPECT_EQ(call("PATCH", "/api/layouts/designer/L5", kSecondBoxes).body, R"({"ok":true})");
  restart();
  const std::optional<config::CustomLayout> l5 = db().get_layout("L5");
  ASSERT_TRUE(l5.has_value());
  ASSERT_EQ(l5->boxes.size(), 1u);
  EXPECT_FLOAT_EQ(l5->boxes[0].x, 0.01f);
}

}  // namespace
}  // namespace ovrex::web::test
