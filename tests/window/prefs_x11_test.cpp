// Screenshots of the seven preferences tabs and of the Router window drawn by the real shell on a
// virtual X server, in the dark and the light theme (kept in $OVREX_KEEP_SCREENSHOTS when set).

#include <gtest/gtest.h>
#include <imgui.h>
#include <stdlib.h>

#include <filesystem>

#include "decklink_standin_control.h"
#include "engine_fixture.h"
#include "framework/shell.h"
#include "framework/theme.h"
#include "support/x_server.h"
#include "window/prefs_host.h"
#include "window/router_matrix.h"

namespace ovrex::window {
namespace {

using namespace std::chrono_literals;

// Draws the given tabs side by side, and the Router window when asked, then closes.
struct ScreensApp : framework::App {
  // Not owned: the test points it at the engine it keeps alive across all four shell runs, and ui
  // dereferences it on every frame without a check.
  core::MultiviewerApp* engine = nullptr;
  bool dark = true;
  std::vector<std::size_t> tabs;
  bool router = false;
  std::vector<PreferencesState> states;
  // Kept as char because std::vector<bool> cannot hand out a bool&; each frame copies a flag into
  // a local bool for draw_preferences_window and stores it back.
  std::vector<char> open;  // one open flag per window
  router_matrix::RouterWindowState router_state;
  bool router_open = false;
  int frames = 0;

  void ui(framework::ShellContext& shell) override {
    framework::theme::apply_theme(nullptr, dark);
    engine->dark_mode = dark;
    // States are built on the first frame, after the factory has filled tabs and router; later
    // frames keep them, so each window stays on its tab.
    if (states.empty()) {
      states.resize(tabs.size());
      open.assign(tabs.size(), 1);
      for (std::size_t i = 0; i < tabs.size(); ++i) states[i].preferences_tab = tabs[i];
      router_open = router;
    }
    for (std::size_t i = 0; i < states.size(); ++i) {
      // Three windows per row, 540 points apart, rows 480 apart: the fourth window of {3, 4, 5, 6}
      // goes to (10, 490).
      const float x = 10.0f + 540.0f * static_cast<float>(i % 3);
      const float y = 10.0f + 480.0f * static_cast<float>(i / 3);
      ImGui::SetNextWindowPos(ImVec2(x, y));
      bool shown = open[i] != 0;
      draw_preferences_window(shell, *engine, states[i], shown, std::to_string(i));
      open[i] = shown;
    }
    if (router) {
      // With ImGuiCond_Always the Router window is placed at (1100..1880, 500..1020) inside the
      // 1900x1040 client area on every frame.
      ImGui::SetNextWindowPos(ImVec2(1100, 500), ImGuiCond_Always);
      ImGui::SetNextWindowSize(ImVec2(780, 520), ImGuiCond_Always);
      router_matrix::host_router_windows(shell, *engine, router_state, router_open);
    }
    if (++frames >= 4) shell.close();
    // Asking for a repaint keeps frames coming without input, so frames reaches 4 and the shell is
    // asked to close.
    shell.request_repaint_after(10ms);
  }
};

class PrefsScreens : public core::test::EngineTest {};

TEST_F(PrefsScreens, EveryTabAndTheRouterInBothThemes) {
  test::XServer x;
  ASSERT_TRUE(x.ok());
  ::setenv("DISPLAY", x.display().c_str(), 1);
  ::setenv("OVREX_DECKLINK_DEVICES", "name=Studio A,modes=hd", 1);
  // Cleared here after OVREX_DECKLINK_DEVICES is set and again at the end of the test.
  decklink_standin::test::reset();
  auto app = make_app();
  app->config.output_targets.decklink = true;
  app->output_device_names = {"Desk Speakers", "Headset"};
  app->sources = {{"HOST (Camera 1)", "127.0.0.1:5961"},
                  {"HOST (Camera 2)", "127.0.0.1:5962"},
                  {"STUDIO-PC (Graphics Playout Channel A)", "127.0.0.1:5963"},
                  {"HOST (Route 1)", "127.0.0.1:5964"}};
  // Three outputs: routes 0 and 2 get sources 1 and 2 and route 1 stays empty, so the Router
  // window has filled and empty cells.
  for (int i = 0; i < 3; ++i) router_matrix::add_output(*app);
  ASSERT_TRUE(app->router.set_route(0, app->sources[1]).ok());
  ASSERT_TRUE(app->router.set_route(2, app->sources[2]).ok());

  const char* keep = std::getenv("OVREX_KEEP_SCREENSHOTS");
  const std::filesystem::path dir = keep ? std::filesystem::path(keep) : tmp.path();
  struct Shot {
    const char* file;
    bool dark;
    std::vector<std::size_t> tabs;
    bool router;
  };
  // Per theme, tabs 0 to 2 alone, then tabs 3 to 6 with the Router window, so each of the seven
  // tabs and the Router appear in both themes.
  const Shot shots[] = {{"prefs-dark-1.png", true, {0, 1, 2}, false},
                        {"prefs-dark-2.png", true, {3, 4, 5, 6}, true},
                        {"prefs-light-1.png", false, {0, 1, 2}, false},
                        {"prefs-light-2.png", false, {3, 4, 5, 6}, true}};
  for (const Shot& shot : shots) {
    const auto path = dir / shot.file;
    // Removing the old file first makes the exists check prove that this run wrote it.
    std::filesystem::remove(path);
    ::setenv("OVREX_SCREENSHOT", ("3:" + path.string()).c_str(), 1);
    framework::WindowOptions options;
    options.title = "preferences";
    options.inner_width = 1900;
    options.inner_height = 1040;
    // A new ScreensApp per shot starts with empty states, so its first frame builds the windows
    // from this shot's tabs.
    auto status = framework::run_native("ovrex-prefs-test", options, [&](framework::ShellContext&) {
      auto screens = std::make_unique<ScreensApp>();
      screens->engine = app.get();
      screens->dark = shot.dark;
      screens->tabs = shot.tabs;
      screens->router = shot.router;
      return screens;
    });
    ::unsetenv("OVREX_SCREENSHOT");
    ASSERT_TRUE(status.ok()) << status.error();
    EXPECT_TRUE(std::filesystem::exists(path)) << path;
  }
  app.reset();
  ::unsetenv("OVREX_DECKLINK_DEVICES");
  decklink_standin::test::reset();
}

}  // namespace
}  // namespace ovrex::window
