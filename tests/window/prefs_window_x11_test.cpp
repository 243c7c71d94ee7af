// The Preferences window in the real executable under a virtual X server: Ctrl+P opens it and
// Escape closes it, which runs the close actions (the bandwidth choice is stored).
#include <gtest/gtest.h>

#include <thread>

#include "config/database.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "support/x_server.h"

namespace ovrex {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(PreferencesWindowX11, CtrlPOpensItAndEscapeClosesItStoringTheBandwidth) {
  test::XServer x(false);
  ASSERT_TRUE(x.ok());
  test::TempDir tmp;
  const fs::path db_file = tmp / "config/ovrex/quarn-ovrex.db";
  const auto stored_bandwidth = [&]() -> std::optional<std::string> {
    auto db = config::Database::open_at(db_file);
    return db.ok() ? db.value().get_setting("bandwidth_mode") : std::nullopt;
  };
  test::ProcessOptions o;
  o.env = test::base_env({{"HOME", (tmp / "home").string()},
                          {"XDG_CONFIG_HOME", (tmp / "config").string()},
                          {"XDG_DATA_HOME", (tmp / "data").string()},
                          {"NDI_LOOPBACK_DIR", (tmp / "ndi").string()},
                          {"OVREX_UPDATE_ENDPOINTS", ""},
                          {"DISPLAY", x.display()}});
  o.cwd = tmp.path();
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

}  // namespace
}  // namespace ovrex
