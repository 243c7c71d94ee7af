// The multiviewer window's frame hosts the Preferences window (Ctrl+P, Escape) and the Router
// window with its pending Rename Route dialog.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "engine_fixture.h"
#include "support/null_gui.h"
#include "window/multiviewer_window.h"

namespace ovrex::window {
namespace {

using framework::Key;
using framework::Modifiers;

class HostedInFrame : public core::test::EngineTest {
 protected:
  void SetUp() override {
    core::test::EngineTest::SetUp();
    gui = std::make_unique<test::NullGui>(1280, 720);
    window = MultiviewerWindow::wrap(make_app());
  }
  void TearDown() override {
    window.reset();
    gui.reset();
    core::test::EngineTest::TearDown();
  }
  // One frame; whether a window of that title was drawn in it.
  bool frame_shows(const char* title) {
    bool shown = false;
    gui->frame([&] {
      window->logic(gui->shell());
      window->ui(gui->shell());
      ImGuiWindow* w = ImGui::FindWindowByName(title);
      shown = w && w->Active;
    });
    return shown;
  }
  std::unique_ptr<test::NullGui> gui;
  std::unique_ptr<MultiviewerWindow> window;
};

TEST_F(HostedInFrame, CtrlPOpensPreferencesAndEscapeClosesItWithItsCloseActions) {
  EXPECT_FALSE(frame_shows("Preferences"));
  gui->key(Key::P, Modifiers::cmd());
  EXPECT_TRUE(frame_shows("Preferences"));
  EXPECT_TRUE(window->preferences_open);
  window->engine->bandwidth = ndi::NdiBandwidth::Highest;
  gui->key(Key::Escape);
  EXPECT_FALSE(frame_shows("Preferences"));
  EXPECT_FALSE(window->preferences_open);
  EXPECT_EQ(db().get_setting("bandwidth_mode"), "\"Highest\"");
}

TEST_F(HostedInFrame, TheRouterAndItsRenameDialogShowWhileTheRouterIsOpen) {
  ASSERT_TRUE(window->engine->router.add_route("Out").ok());
  EXPECT_FALSE(frame_shows("Router"));
  window->router_window_open = true;
  EXPECT_TRUE(frame_shows("Router"));
  router_matrix::apply_router_action(*window->engine, window->router_ui,
                                     {router_matrix::RouterMatrixAction::Kind::Rename, 0, {}});
  EXPECT_TRUE(frame_shows("Rename Route"));
  window->router_window_open = false;
  EXPECT_FALSE(frame_shows("Rename Route"));
  EXPECT_TRUE(window->router_ui.rename_route_id);
}

}  // namespace
}  // namespace ovrex::window
