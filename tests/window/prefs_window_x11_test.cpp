// The Preferences window in the real executable under a virtual X server: Ctrl+P opens it and
// Escape closes it, which runs the close actions (the bandwidth choice is stored), and a change
// made through the web API meanwhile is kept.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "config/database.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "support/x_server.h"
#include "web/web_test_support.h"

namespace ovrex {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The program on the test's own profile and display, its web API (when switched on) on loopback.
test::ProcessOptions program_options(const test::TempDir& tmp, const test::XServer& x) {
  test::ProcessOptions o;
  o.env = test::base_env({{"HOME", (tmp / "home").string()},
                          {"XDG_CONFIG_HOME", (tmp / "config").string()},
                          {"XDG_DATA_HOME", (tmp / "data").string()},
                          {"NDI_LOOPBACK_DIR", (tmp / "ndi").string()},
                          {"OVREX_UPDATE_ENDPOINTS", ""},
                          {"OVREX_WEB_BIND_ADDRESS", "127.0.0.1"},
                          {"DISPLAY", x.display()}});
  o.cwd = tmp.path();
  return o;
}

TEST(PreferencesWindowX11, CtrlPOpensItAndEscapeClosesItStoringTheBandwidth) {
  test::XServer x(false);
  ASSERT_TRUE(x.ok());
  test::TempDir tmp;
  const fs::path db_file = tmp / "config/ovrex/quarn-ovrex.db";
  const auto stored_bandwidth = [&]() -> std::optional<std::string> {
    auto db = config::Database::open_at(db_file);
    return db.ok() ? db.value().get_setting("bandwidth_mode") : std::nullopt;
  };
  const test::ProcessOptions o = program_options(tmp, x);
  test::ChildProcess window(QUARN_OVREX_EXE, o);
  const auto log = [&] { return test::read_text(tmp / "data/ovrex/logs/ovrex.log"); };
  std::string id;
  ASSERT_TRUE(test::eventually(
      [&] { return !(id = x.window_id("Quarn | Ovrex - NDI", "Multiviewer")).empty(); }))
      << log();
  ASSERT_TRUE(test::eventually([&] { return fs::exists(db_file); }));
  EXPECT_NE(stored_bandwidth(), std::optional<std::string>("\"Lowest\"")) << "nothing chosen yet";
  ASSERT_TRUE(x.type_key(id, "p", 4));  // Ctrl+P
  ASSERT_TRUE(x.type_key(id, "Escape"));
  EXPECT_TRUE(test::eventually([&] { return stored_bandwidth() == std::optional<std::string>("\"Lowest\""); }))
      << log();
  ASSERT_TRUE(x.close_window(id));
  EXPECT_EQ(window.wait(test::kProcessTimeout).exit_status, 0) << log();
}

// The source is 1280x720; a proxy receiver gets it 640x360 wide. The active launchpad shows it, so
// its program output keeps a receiver under the viewer's key.
TEST(PreferencesWindowX11, ABandwidthSetThroughTheApiReachesTheViewerAndSurvivesClosingThePreferences) {
  test::XServer x(false);
  ASSERT_TRUE(x.ok());
  test::TempDir tmp;
  const fs::path db_file = tmp / "config/ovrex/quarn-ovrex.db";
  const std::uint16_t port = web::test::free_port();
  {
    fs::create_directories(db_file.parent_path());
    auto db = config::Database::open_at(db_file);
    ASSERT_TRUE(db.ok()) << db.error();
    ASSERT_TRUE(db.value().set_setting("web_api_enabled", "true").ok());
    ASSERT_TRUE(db.value().set_setting("web_api_port", std::to_string(port)).ok());
    ASSERT_TRUE(db.value().set_setting("bandwidth_mode", "\"Lowest\"").ok());
    ASSERT_TRUE(db.value().set_setting("open_on_last_viewer", "true").ok());
    ASSERT_TRUE(db.value().save_launchpad("Pad", "1x1", {std::nullopt}).ok());
    ASSERT_TRUE(db.value().set_setting("last_active_launchpad", "Pad").ok());
  }
  const auto setting = [&](const std::string& key) -> std::optional<std::string> {
    auto db = config::Database::open_at(db_file);
    return db.ok() ? db.value().get_setting(key) : std::nullopt;
  };
  const test::ProcessOptions o = program_options(tmp, x);
  test::ProcessOptions publish = o;
  publish.args = {"Camera 1", "--width", "1280", "--height", "720", "--fps", "15", "--duration", "120"};
  test::ChildProcess source(NDI_TEST_SOURCE_EXE, publish);
  test::ChildProcess window(QUARN_OVREX_EXE, o);
  const auto log = [&] { return test::read_text(tmp / "data/ovrex/logs/ovrex.log"); };
  std::string id;
  ASSERT_TRUE(test::eventually(
      [&] { return !(id = x.window_id("Quarn | Ovrex - NDI", "Multiviewer")).empty(); }, test::kHangTimeout))
      << log();
  const auto get = [&](const std::string& target) { return web::test::get_json(port, target); };
  nlohmann::json listed;
  ASSERT_TRUE(web::test::sources_listed(port, 1, listed)) << listed.dump() << log();
  auto assigned = web::test::http(port, "POST", "/api/viewers/0",
                                  nlohmann::json{{"source", listed["sources"][0]["name"]}}.dump());
  ASSERT_TRUE(assigned.has_value());
  ASSERT_EQ(assigned->body, R"({"ok":true})");
  const auto shows = [&](const std::string& resolution) {
    nlohmann::json viewer;
    const bool seen = test::eventually(
        [&] {
          const nlohmann::json doc = get("/api/viewers");
          if (!doc.is_object()) return false;
          viewer = doc["viewers"][0];
          return viewer["resolution"] == resolution;
        },
        test::kHangTimeout);
    return seen ? testing::AssertionSuccess() : testing::AssertionFailure() << viewer.dump();
  };
  ASSERT_TRUE(shows("640x360")) << log();

  auto patched = web::test::http(port, "PATCH", "/api/preferences", R"({"bandwidth_mode":"Highest"})");
  ASSERT_TRUE(patched.has_value());
  ASSERT_EQ(patched->body, R"({"ok":true})");
  EXPECT_TRUE(shows("1280x720")) << log();

  // Closing the Preferences saves the whole configuration; a theme written behind the program's
  // back is written over by that save, which tells that the close has run.
  {
    auto db = config::Database::open_at(db_file);
    ASSERT_TRUE(db.ok());
    ASSERT_TRUE(db.value().set_setting("dark_mode", "false").ok());
  }
  ASSERT_TRUE(x.type_key(id, "p", 4));  // Ctrl+P
  ASSERT_TRUE(x.type_key(id, "Escape"));
  ASSERT_TRUE(test::eventually([&] { return setting("dark_mode") == std::optional<std::string>("true"); }, test::kHangTimeout))
      << log();
  EXPECT_EQ(setting("bandwidth_mode"), std::optional<std::string>("\"Highest\""));
  EXPECT_EQ(get("/api/preferences")["bandwidth_mode"], "Highest");
  EXPECT_TRUE(shows("1280x720")) << log();

  ASSERT_TRUE(x.close_window(id));
  EXPECT_EQ(window.wait(test::kProcessTimeout).exit_status, 0) << log();
}

}  // namespace
}  // namespace ovrex
