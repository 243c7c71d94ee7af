// The diagnostic viewer (--debug) of the real executable under a virtual X server, with a test
// source on a private loopback rendezvous: it finds the source, connects to the typed number and
// shows the picture with meters and statistics.

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/process.h"
#include "support/rgba_picture.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "support/x_server.h"

namespace ovrex {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(ViewerExecutable, ConnectsToATypedSourceNumberAndShowsItsPicture) {
  test::XServer x(false);
  ASSERT_TRUE(x.ok());
  test::TempDir tmp;
  const fs::path shot = tmp / "viewer.png";
  const auto env = [&](bool screenshot) {
    std::map<std::string, std::string> extra = {{"HOME", (tmp / "home").string()},
                                                {"XDG_CONFIG_HOME", (tmp / "config").string()},
                                                {"XDG_DATA_HOME", (tmp / "data").string()},
                                                {"NDI_LOOPBACK_DIR", (tmp / "ndi").string()},
                                                {"DISPLAY", x.display()}};
    if (screenshot) extra["OVREX_SCREENSHOT"] = "150:" + shot.string();
    return test::base_env(extra);
  };
  test::ProcessOptions source_options;
  source_options.args = {"CAM", "--width", "640", "--height", "360", "--fps", "30", "--channels", "2",
                         "--duration", "3600"};
  source_options.env = env(false);
  source_options.cwd = tmp.path();
  test::ChildProcess source(NDI_TEST_SOURCE_EXE, source_options);

  test::ProcessOptions viewer_options;
  viewer_options.args = {"--debug"};
  viewer_options.env = env(true);
  viewer_options.cwd = tmp.path();
  test::ChildProcess viewer(QUARN_OVREX_EXE, viewer_options);

  const std::string title = "Quarn | Ovrex - NDI Viewer (Debug)";
  std::string id;
  ASSERT_TRUE(test::eventually([&] { return !(id = x.window_id(title)).empty(); }));
  const auto log = [&] { return test::read_text(tmp / "data/ovrex/logs/ovrex.log") + viewer.out_so_far(); };
  ASSERT_TRUE(test::eventually([&] { return log().find("Found 1 NDI sources via mDNS") != std::string::npos; }))
      << log();
  // The window draws on input until it is connected; once connected it draws continuously and
  // takes its picture. (Typing again would reconnect, so a key is sent again only after a wait
  // that only a hang outlasts.)
  bool shot_taken = false;
  for (int attempt = 0; attempt < 4 && !shot_taken; ++attempt) {
    x.type_key(id, "1");
    shot_taken = test::eventually([&] { return fs::exists(shot) && fs::file_size(shot) > 0; });
  }
  ASSERT_TRUE(shot_taken) << log();
  ASSERT_TRUE(test::eventually([&] { return test::RgbaPicture(shot).ok(); }));
  EXPECT_GT(test::RgbaPicture(shot).count(test::is_coloured), 5000) << "the test picture is on screen";
  if (const char* keep = std::getenv("OVREX_KEEP_SCREENSHOT")) fs::copy_file(shot, keep, fs::copy_options::overwrite_existing);

  ASSERT_TRUE(x.close_window(id));
  const test::ProcessResult r = viewer.wait(test::kProcessTimeout);
  EXPECT_EQ(r.exit_status, 0) << r.out;
  EXPECT_NE(log().find("[Debug Viewer]   0: "), std::string::npos) << log();
}

}  // namespace
}  // namespace ovrex
