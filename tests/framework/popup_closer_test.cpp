// Open menus and popups close on Escape, which then does nothing else in that frame, and when the
// window loses the input focus; modal popups stay. The frames run the shell's steps without a
// window.

#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <utility>

#include "support/null_gui.h"

namespace ovrex::framework {
namespace {

// A window with a popup that may hold a second one, and a modal popup; what the frame's own code
// saw of the keyboard and the focus.
struct Scene {
  test::NullGui& gui;
  bool draw_popup = true;  // the frame draws the popup while it is open
  bool open_popup = false, open_inner = false, open_modal = false;  // opened by the next frame
  bool escape_in_log = false, escape_in_toolkit = false, focus_lost = false;

  void frame() {
    gui.frame([&] {
      ImGui::Begin("scene");
      if (std::exchange(open_popup, false)) ImGui::OpenPopup("popup");
      if (std::exchange(open_modal, false)) ImGui::OpenPopup("modal");
      if (draw_popup && ImGui::BeginPopup("popup")) {
        ImGui::TextUnformatted("entry");
        if (std::exchange(open_inner, false)) ImGui::OpenPopup("inner");
        if (ImGui::BeginPopup("inner")) {
          ImGui::TextUnformatted("inner entry");
          ImGui::EndPopup();
        }
        ImGui::EndPopup();
      }
      if (ImGui::BeginPopupModal("modal")) {
        ImGui::TextUnformatted("modal");
        ImGui::EndPopup();
      }
      ImGui::End();
      escape_in_log = gui.shell().input().key_pressed(Key::Escape);
      escape_in_toolkit = ImGui::IsKeyPressed(static_cast<int>(Key::Escape), false);
      focus_lost = gui.shell().input().focus_lost();
    });
  }
  static int open_popups() { return GImGui->OpenPopupStack.Size; }
};

TEST(PopupClosing, EscapeWithAPopupShownClosesItAndNothingElseSeesThePress) {
  const struct {
    const char* behaviour;
    bool inner;
  } cases[] = {{"a popup", false}, {"a popup with another one open inside it", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.behaviour);
    test::NullGui gui;
    Scene scene{gui};
    scene.open_popup = true;
    scene.frame();
    scene.open_inner = c.inner;
    scene.frame();
    ASSERT_EQ(Scene::open_popups(), c.inner ? 2 : 1);
    gui.key(Key::Escape);
    scene.frame();
    EXPECT_EQ(Scene::open_popups(), 0) << "every one closed in the frame of the press";
    EXPECT_FALSE(scene.escape_in_log) << "the press was taken from the frame's input";
    EXPECT_FALSE(scene.escape_in_toolkit) << "and hidden from the toolkit's widgets";
    // With nothing open the next Escape is the frame's again.
    scene.frame();  // the key is let go
    gui.key(Key::Escape);
    scene.frame();
    EXPECT_TRUE(scene.escape_in_log);
    EXPECT_TRUE(scene.escape_in_toolkit);
  }
}

TEST(PopupClosing, EscapeWithNoPopupShownReachesTheFrame) {
  const struct {
    const char* behaviour;
    bool open, drawn;
  } cases[] = {{"nothing open", false, true}, {"a popup the frame stopped drawing", true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.behaviour);
    test::NullGui gui;
    Scene scene{gui};
    scene.open_popup = c.open;
    scene.frame();
    scene.draw_popup = c.drawn;
    scene.frame();
    gui.key(Key::Escape);
    scene.frame();
    EXPECT_TRUE(scene.escape_in_log);
    EXPECT_TRUE(scene.escape_in_toolkit);
  }
}

TEST(PopupClosing, LosingTheFocusClosesThePopupsAndTheFrameIsTold) {
  test::NullGui gui;
  Scene scene{gui};
  scene.open_popup = true;
  scene.frame();
  scene.open_inner = true;
  scene.frame();
  ASSERT_EQ(Scene::open_popups(), 2);
  scene.frame();
  EXPECT_FALSE(scene.focus_lost);
  gui.lose_focus();
  scene.frame();
  EXPECT_EQ(Scene::open_popups(), 0);
  EXPECT_TRUE(scene.focus_lost);
  scene.frame();
  EXPECT_FALSE(scene.focus_lost) << "told once";
}

TEST(PopupClosing, AModalPopupStaysOpenAndLeavesEscapeToTheFrame) {
  test::NullGui gui;
  Scene scene{gui};
  scene.open_modal = true;
  scene.frame();
  scene.frame();
  ASSERT_EQ(Scene::open_popups(), 1);
  gui.key(Key::Escape);
  scene.frame();
  EXPECT_EQ(Scene::open_popups(), 1);
  EXPECT_TRUE(scene.escape_in_log);
  gui.lose_focus();
  scene.frame();
  EXPECT_EQ(Scene::open_popups(), 1);
}

}  // namespace
}  // namespace ovrex::framework
