// The multiviewer window opening on the launchpad overview under a virtual X server, with NDI test
// sources publishing in another process: every stored launchpad has a card, and the cards whose
// sources publish show live pictures in their thumbnails. The screenshot is kept in
// $OVREX_KEEP_SCREENSHOTS when that is set.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "config/database.h"
#include "ndi_test_control.h"
#include "support/process.h"
#include "support/rgba_picture.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "support/x_server.h"

namespace ovrex {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(OverviewScreen, CardsShowLiveThumbnailsOfTheTestSources) {
  test::XServer x;
  ASSERT_TRUE(x.ok());
  test::TempDir tmp;
  const std::string host = ndi_loopback::test::host_label();
  {
    fs::create_directories(tmp / "config/ovrex");
    auto db = config::Database::open_at(tmp / "config/ovrex/quarn-ovrex.db");
    ASSERT_TRUE(db.ok()) << db.error();
    auto& d = db.value();
    const auto src = [&](const char* name) { return std::optional<std::string>(host + " (" + name + ")"); };
    ASSERT_TRUE(d.save_launchpad("Studio A", "2x2", {src("Cam 1"), src("Cam 2"), src("Cam 1"), std::nullopt}).ok());
    ASSERT_TRUE(d.save_launchpad("Studio B", "1x1", {src("Cam 2")}).ok());
    ASSERT_TRUE(d.save_launchpad("Spare", "3x3", {}).ok());
    ASSERT_TRUE(d.save_launchpad("Old", "Deleted layout", {src("Cam 1")}).ok());
    ASSERT_TRUE(d.set_setting("disabled_launchpads", R"(["Spare"])").ok());
  }
  const char* keep = std::getenv("OVREX_KEEP_SCREENSHOTS");
  const fs::path shot = (keep ? fs::path(keep) : tmp.path()) / "overview.png";
  fs::remove(shot);

  auto env = [&](std::map<std::string, std::string> extra) {
    std::map<std::string, std::string> e{{"HOME", (tmp / "home").string()},
                                         {"XDG_CONFIG_HOME", (tmp / "config").string()},
                                         {"XDG_DATA_HOME", (tmp / "data").string()},
                                         {"NDI_LOOPBACK_DIR", (tmp / "ndi").string()},
                                         {"OVREX_UPDATE_ENDPOINTS", ""}};
    e.insert(extra.begin(), extra.end());
    return test::base_env(e);
  };
  test::ProcessOptions sources;
  sources.args = {"Cam 1", "Cam 2", "--width", "320", "--height", "180", "--fps", "25", "--duration", "3600"};
  sources.env = env({});
  sources.cwd = tmp.path();
  test::ChildProcess publisher(NDI_TEST_SOURCE_EXE, sources);

  // Frame 250: a few seconds after the start (the overview is drawn every 16 to 100 ms).
  test::ProcessOptions window;
  window.env = env({{"DISPLAY", x.display()}, {"OVREX_SCREENSHOT", "250:" + shot.string()}});
  window.cwd = tmp.path();
  test::ChildProcess program(QUARN_OVREX_EXE, window);
  ASSERT_TRUE(test::eventually([&] { return fs::exists(shot) && test::RgbaPicture(shot).ok(); }, test::kProcessTimeout))
      << program.out_so_far();
  program.signal(SIGTERM);
  program.wait(test::kProcessTimeout);

  const test::RgbaPicture picture(shot);
  ASSERT_GT(picture.width, 0);
  // Two live thumbnails (Studio A with four boxes, Studio B with one) show the test bars: pixels of
  // strong colour, which the dark overview itself hardly has.
  const int colourful = picture.count([](const unsigned char* p) { return test::is_saturated(p, 120); });
  EXPECT_GT(colourful, 20000) << shot;
}

}  // namespace
}  // namespace ovrex
