// The multiviewer window's frame hosts the Preferences window (Ctrl+P, Escape) and the Router
// window with its pending Rename Route dialog.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "engine_fixture.h"
#include "support/null_gui.h"
#include "window/multiviewer_window.h"
#include "window/prefs_host.h"

namespace ovrex::window {
namespace {

using framework::Key;
using framework::Modifiers;

// Each test gets a 1280x720 toolkit frame and a window wrapping a fresh engine app, so frames run
// the real window logic and UI.
class HostedInFrame : public core::test::EngineTest {
 protected:
  void SetUp() override {
    core::test::EngineTest::SetUp();
    gui = std::make_unique<test::NullGui>(1280, 720);
    window = MultiviewerWindow::wrap(make_app());
  }
  // Tears down in reverse order of SetUp: the window goes before the toolkit context, and both
  // before the engine fixture.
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
      // Null when no window of that title was ever begun. `Active` is true only when the window
      // was begun in this frame.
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
  // `cmd()` is the modifier the window reads as Ctrl for its shortcuts.
  gui->key(Key::P, Modifiers::cmd());
  EXPECT_TRUE(frame_shows("Preferences"));
  EXPECT_TRUE(window->preferences_open);
  // Set on the engine directly, so only the close actions can explain the stored value.
  window->engine->bandwidth = ndi::NdiBandwidth::Highest;
  gui->key(Key::Escape);
  EXPECT_FALSE(frame_shows("Preferences"));
  EXPECT_FALSE(window->preferences_open);
  EXPECT_EQ(db().get_setting("bandwidth_mode"), "\"Highest\"");
}

// The active launchpad shows the source too, so its program output keeps a receiver under the
// viewer's key; closing the window after a bandwidth choice makes that receiver again.
TEST_F(HostedInFrame, AFullResolutionChoiceReachesTheReceiverTheProgramOutputAlsoHolds) {
  core::test::TestSender cam("Cam");
  core::MultiviewerApp& e = *window->engine;
  discover(e);
  const auto slot = slot_of(e, "Cam");
  ASSERT_TRUE(slot);
  EXPECT_TRUE(e.assign_viewer_source(0, *slot));
  // A frame with the window closed lets the window logic run. The assertions after it need the
  // program output to share the viewer's source at the lowest bandwidth.
  frame_shows("Preferences");
  ASSERT_EQ(e.output_sources.size(), 1u);
  ASSERT_EQ(e.output_sources[0].viewer.shared_source, e.viewers[0].shared_source);
  ASSERT_EQ(core::test::tc::receivers_created().back().bandwidth, NDIlib_recv_bandwidth_lowest);
  // The number of receivers made so far, so that exactly one new receiver can be required after
  // the close.
  const std::size_t made = core::test::tc::receivers_created().size();

  gui->key(Key::P, Modifiers::cmd());
  ASSERT_TRUE(frame_shows("Preferences"));
  // The tabs are built on the window's own preferences state, so the pick raises that state's
  // reconnect flag.
  auto tabs = build_preference_tabs(e, window->preferences);
  ASSERT_TRUE(static_cast<prefs::VideoTab&>(*tabs[0]).pick_bandwidth(ndi::NdiBandwidth::Highest));
  gui->key(Key::Escape);
  // Three frames give the close and the reconnect it queues time to run.
  for (int i = 0; i < 3; ++i) frame_shows("Preferences");

  EXPECT_EQ(db().get_setting("bandwidth_mode"), "\"Highest\"");
  ASSERT_EQ(core::test::tc::receivers_created().size(), made + 1) << "one receiver made again";
  EXPECT_EQ(core::test::tc::receivers_created().back().bandwidth, NDIlib_recv_bandwidth_highest);
  // After the reconnect the engine still holds one receiver, and the viewer and the program output
  // both point at the same shared source.
  ASSERT_EQ(receivers(e), 1u);
  EXPECT_EQ(e.media_engine.sources().lock()->begin()->second, e.viewers[0].shared_source);
  ASSERT_EQ(e.output_sources.size(), 1u);
  EXPECT_EQ(e.output_sources[0].viewer.shared_source, e.viewers[0].shared_source);
}

TEST_F(HostedInFrame, TheRouterAndItsRenameDialogShowWhileTheRouterIsOpen) {
  ASSERT_TRUE(window->engine->router.add_route("Out").ok());
  EXPECT_FALSE(frame_shows("Router"));
  window->router_window_open = true;
  EXPECT_TRUE(frame_shows("Router"));
  // Asks to rename route 0, which leaves a pending rename id for the dialog.
  router_matrix::apply_router_action(*window->engine, window->router_ui,
                                     {router_matrix::RouterMatrixAction::Kind::Rename, 0, {}});
  EXPECT_TRUE(frame_shows("Rename Route"));
  window->router_window_open = false;
  // Closing the Router hides the dialog, but the pending rename stays in the router state.
  EXPECT_FALSE(frame_shows("Rename Route"));
  EXPECT_TRUE(window->router_ui.rename_route_id);
}

}  // namespace
}  // namespace ovrex::window
