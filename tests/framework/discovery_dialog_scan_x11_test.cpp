// The discovery-server window drawn by the real shell on a virtual X server while a network scan
// runs (its progress set by the test, so no scan goes out): a picture per window size, kept in
// $OVREX_KEEP_SCREENSHOTS when that is set.
#include <gtest/gtest.h>
#include <imgui.h>
#include <stdlib.h>

#include <filesystem>

#include "framework/discovery_dialog.h"
#include "framework/shell.h"
#include "framework/theme.h"
#include "support/rgba_picture.h"
#include "support/temp_dir.h"
#include "support/x_server.h"

namespace ovrex::framework {
namespace {

using namespace std::chrono_literals;

struct ScanningDialog : App {
  DiscoveryServerDialog dialog;
  int frames = 0;
  void ui(ShellContext& shell) override {
    theme::apply_theme(nullptr, true);
    ImGui::SetNextWindowPos(ImVec2(20, 20), ImGuiCond_Appearing);
    dialog.render(shell);
    if (++frames >= 6) shell.close();
    shell.request_repaint_after(10ms);
  }
};

TEST(DiscoveryDialogScreens, ARunningScanShowsItsSpinnerAndProgress) {
  test::XServer x;
  ASSERT_TRUE(x.ok());
  ::setenv("DISPLAY", x.display().c_str(), 1);
  test::TempDir dir;
  ::setenv("HOME", (dir / "home").c_str(), 1);
  std::filesystem::create_directories(dir / "home");
  const char* keep = std::getenv("OVREX_KEEP_SCREENSHOTS");
  const std::filesystem::path out = keep ? std::filesystem::path(keep) : dir.path();
  for (auto [width, height] : {std::pair{1280, 720}, std::pair{1920, 1080}}) {
    const auto shot = out / ("discovery-scanning-" + std::to_string(width) + "x" + std::to_string(height) + ".png");
    std::filesystem::remove(shot);
    ::setenv("OVREX_SCREENSHOT", ("4:" + shot.string()).c_str(), 1);
    WindowOptions options;
    options.title = "discovery window";
    options.inner_width = width;
    options.inner_height = height;
    auto status = run_native("ovrex-discovery-test", options, [&](ShellContext&) {
      auto app = std::make_unique<ScanningDialog>();
      app->dialog.open = true;
      app->dialog.enabled = true;
      app->dialog.initialized = true;  // the list as set here, not reloaded from the file
      app->dialog.scanning = true;
      app->dialog.scan_progress->progress.total = 254;
      app->dialog.scan_progress->progress.probed = 127;
      app->dialog.scan_progress->progress.found = {"192.0.2.10:5959"};
      return app;
    });
    ASSERT_TRUE(status.ok()) << status.error();
    const test::RgbaPicture picture(shot);
    ASSERT_TRUE(picture.ok()) << shot;
    EXPECT_EQ(picture.width, width);
    EXPECT_EQ(picture.height, height);
  }
  ::unsetenv("OVREX_SCREENSHOT");
}

}  // namespace
}  // namespace ovrex::framework
