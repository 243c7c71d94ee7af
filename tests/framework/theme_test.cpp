// The dark and light schemes as installed into the toolkit, and the toggle button's caption.

#include <gtest/gtest.h>

#include <imgui.h>

#include <cstring>

#include "framework/theme.h"
#include "support/null_gui.h"

namespace ovrex::framework::theme {
namespace {

// Copies the current style's whole colour table, so it can be compared after a later apply_theme
// overwrites the live style.
std::vector<ImVec4> colours() {
  const ImGuiStyle& s = ImGui::GetStyle();
  return std::vector<ImVec4>(s.Colors, s.Colors + ImGuiCol_COUNT);
}

// Byte comparison instead of a tolerance: reapplying a scheme must reproduce exactly the same
// floats.
bool same(const ImVec4& a, const ImVec4& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Turns 0..255 channels into the toolkit's 0..1 floats at full opacity; for example 27 becomes
// about 0.106.
ImVec4 rgb(int r, int g, int b) { return ImVec4(r / 255.0f, g / 255.0f, b / 255.0f, 1.0f); }

TEST(Theme, ApplyingTheSameSchemeTwiceChangesNothing) {
  test::NullGui gui;
  for (bool dark : {true, false}) {
    apply_theme(gui.context(), dark);
    // Taken by value because the next apply_theme writes into the same live style; `second` can be
    // a reference because it is read straight away.
    const ImGuiStyle first = ImGui::GetStyle();
    apply_theme(gui.context(), dark);
    const ImGuiStyle& second = ImGui::GetStyle();
    for (int i = 0; i < ImGuiCol_COUNT; ++i) EXPECT_TRUE(same(first.Colors[i], second.Colors[i])) << i;
    EXPECT_EQ(first.FrameRounding, second.FrameRounding);
    EXPECT_EQ(first.WindowRounding, second.WindowRounding);
    // Compared by address, so the active scheme must be the very object that scheme(dark) returns,
    // not a copy of it.
    EXPECT_EQ(&active_scheme(), &scheme(dark));
  }
}

TEST(Theme, SwitchingSchemesSwitchesEveryColourAtOnce) {
  test::NullGui gui;
  apply_theme(gui.context(), true);
  const auto dark = colours();
  apply_theme(gui.context(), false);
  const auto light = colours();
  apply_theme(gui.context(), true);
  const auto dark_again = colours();
  // These four slots hold the same value in both schemes, so they are the only ones excused from
  // the check that every colour differs.
  const std::set<int> transparent_in_both = {ImGuiCol_ChildBg, ImGuiCol_BorderShadow, ImGuiCol_TableRowBg,
                                             ImGuiCol_TableRowBgAlt};
  for (int i = 0; i < ImGuiCol_COUNT; ++i) {
    // Dark applied after light must give back the first dark table exactly, so no colour from the
    // light scheme survives the switch.
    EXPECT_TRUE(same(dark[i], dark_again[i])) << ImGui::GetStyleColorName(i);
    if (transparent_in_both.count(i)) continue;
    EXPECT_FALSE(same(dark[i], light[i])) << ImGui::GetStyleColorName(i) << " is the same in both schemes";
  }
  const struct {
    ImGuiCol col;
    ImVec4 dark, light;
  } table[] = {
      {ImGuiCol_WindowBg, rgb(27, 27, 27), rgb(248, 248, 248)},
      {ImGuiCol_Text, rgb(140, 140, 140), rgb(80, 80, 80)},
      {ImGuiCol_Button, rgb(60, 60, 60), rgb(230, 230, 230)},
      {ImGuiCol_ButtonHovered, rgb(70, 70, 70), rgb(220, 220, 220)},
      {ImGuiCol_ButtonActive, rgb(55, 55, 55), rgb(165, 165, 165)},
      {ImGuiCol_Header, rgb(0, 92, 128), rgb(144, 209, 255)},
      {ImGuiCol_Separator, rgb(60, 60, 60), rgb(190, 190, 190)},
      {ImGuiCol_Border, rgb(60, 60, 60), rgb(190, 190, 190)},
      {ImGuiCol_ScrollbarBg, rgb(10, 10, 10), rgb(255, 255, 255)},
  };
  for (const auto& row : table) {
    for (int k = 0; k < 4; ++k) {
      // Steps through x, y, z and w through a pointer to x; the 1e-4 tolerance absorbs the
      // rounding of the division by 255.
      EXPECT_NEAR((&dark[row.col].x)[k], (&row.dark.x)[k], 1e-4) << ImGui::GetStyleColorName(row.col);
      EXPECT_NEAR((&light[row.col].x)[k], (&row.light.x)[k], 1e-4) << ImGui::GetStyleColorName(row.col);
    }
  }
  // The disabled text colour is the one entry whose partial alpha is pinned.
  EXPECT_NEAR(dark[ImGuiCol_TextDisabled].w, 0.6f, 1e-6);
}

TEST(Theme, SchemesCarryTheirTableValues) {
  EXPECT_TRUE(dark_scheme().dark);
  EXPECT_FALSE(light_scheme().dark);
  // Stroke and Rgba are compared as whole values, so these checks depend on their equality
  // operators.
  EXPECT_EQ(dark_scheme().hovered.fg_stroke, (Stroke{1.5f, {240, 240, 240, 255}}));
  EXPECT_EQ(light_scheme().open.weak_bg_fill, (Rgba{220, 220, 220, 255}));
  EXPECT_EQ(dark_scheme().open.weak_bg_fill, (Rgba{45, 45, 45, 255}));
  EXPECT_EQ(dark_scheme().window_shadow.color.a, 96);
  EXPECT_EQ(light_scheme().popup_shadow.color.a, 25);
  EXPECT_EQ(dark_scheme().warn_fg, (Rgba{255, 143, 0, 255}));
  EXPECT_EQ(light_scheme().hyperlink, (Rgba{0, 155, 255, 255}));
}

TEST(Theme, ToggleNamesTheOtherModeAndReportsOneClick) {
  // The caption names the mode the button switches to, not the mode that is active.
  EXPECT_EQ(toggle_caption(true), "☀ Light Mode");
  EXPECT_EQ(toggle_caption(false), "🌙 Dark Mode");

  test::NullGui gui;
  int clicks = 0;
  ImVec2 min, max;
  auto body = [&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::Begin("Menu", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_AlwaysAutoResize);
    if (theme_toggle_button(false)) ++clicks;
    min = ImGui::GetItemRectMin();
    max = ImGui::GetItemRectMax();
    ImGui::End();
  };
  // Two frames before the rectangle is used, so the auto-resizing window has laid out and sized
  // the button first.
  gui.frame(body);
  gui.frame(body);
  // A width above 20 shows the caption was actually drawn, which the click below needs in order to
  // land on the button.
  EXPECT_GT(max.x - min.x, 20.0f);
  // Clicks at the button's centre; the two frames after it check that one click is counted once,
  // not on every frame that redraws the button.
  gui.click((min.x + max.x) / 2, (min.y + max.y) / 2, body);
  gui.frame(body);
  gui.frame(body);
  EXPECT_EQ(clicks, 1);
}

}  // namespace
}  // namespace ovrex::framework::theme
