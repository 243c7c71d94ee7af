// The "Check for Updates" window drawn by the real shell on a virtual X server, one screenshot
// per state (kept in $OVREX_KEEP_SCREENSHOTS when that is set).
#include <gtest/gtest.h>
#include <imgui.h>
#include <stdlib.h>

#include <filesystem>

#include "framework/shell.h"
#include "framework/theme.h"
#include "framework/update_window.h"
#include "support/temp_dir.h"
#include "support/x_server.h"

namespace ovrex::framework {
namespace {

using update::UpdateState;
using update::UpdateStatus;
using namespace std::chrono_literals;

// Applies the theme, pins the window at (20,20), draws it, and closes the shell after the fourth
// frame. The 10ms repaint request keeps frames coming without any input events.
struct ShowOnce : App {
  update::UpdateManager manager;
  int frames = 0;
  void ui(ShellContext& shell) override {
    theme::apply_theme(nullptr, true);
    ImGui::SetNextWindowPos(ImVec2(20, 20));
    show_update_window(manager, &shell);
    if (++frames >= 4) shell.close();
    shell.request_repaint_after(10ms);
  }
};

// Runs the native shell once per update state, with the manager preset to that status and the
// window already open. Each run must leave a screenshot file behind.
TEST(UpdateWindowScreens, OneScreenshotPerState) {
  test::XServer x;
  ASSERT_TRUE(x.ok());
  ::setenv("DISPLAY", x.display().c_str(), 1);
  test::TempDir dir;
  const char* keep = std::getenv("OVREX_KEEP_SCREENSHOTS");
  // Screenshots go to the kept directory when the variable is set, and otherwise to a temporary
  // directory.
  const std::filesystem::path out = keep ? std::filesystem::path(keep) : dir.path();

  update::UpdateInfo info;
  info.version = "1.2.0";
  info.published = "2025-03-01 9:30:00.0 +00:00:00";
  info.notes = "Faster tile drawing.\nFixes the router window.";
  struct Case {
    const char* name;
    UpdateStatus status;
  } cases[] = {
      {"idle", UpdateStatus::of(UpdateState::Idle)},
      {"checking", UpdateStatus::of(UpdateState::Checking)},
      {"available", UpdateStatus::available(info)},
      {"up-to-date", UpdateStatus::of(UpdateState::UpToDate)},
      {"check-failed", UpdateStatus::failed(UpdateState::CheckFailed, "Could not reach the update service")},
      {"installing", UpdateStatus::installing({1, 3 * 1048576, 10 * 1048576, std::chrono::seconds(3)})},
      {"installed", UpdateStatus::of(UpdateState::Installed)},
      {"install-failed", UpdateStatus::failed(UpdateState::InstallFailed, "The signature verification failed")},
  };
  for (const auto& c : cases) {
    const auto shot = out / (std::string("update-") + c.name + ".png");
    // Deletes any earlier file so the existence check below proves this run wrote it.
    std::filesystem::remove(shot);
    ::setenv("OVREX_SCREENSHOT", ("3:" + shot.string()).c_str(), 1);
    WindowOptions options;
    options.title = "update window";
    options.inner_width = 480;
    options.inner_height = 300;
    auto status = run_native("ovrex-update-test", options, [&](ShellContext&) {
      auto app = std::make_unique<ShowOnce>();
      app->manager.status = c.status;
      app->manager.window_open = true;
      return app;
    });
    ASSERT_TRUE(status.ok()) << status.error();
    EXPECT_TRUE(std::filesystem::exists(shot)) << c.name;
    // The size floor rejects an empty or near-empty image file.
    EXPECT_GT(std::filesystem::file_size(shot), 1000u) << c.name;
  }
  ::unsetenv("OVREX_SCREENSHOT");
}

}  // namespace
}  // namespace ovrex::framework
