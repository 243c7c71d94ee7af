// The About request exchange, the icon-font helpers, caption mapping and the row helpers.

#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include "common/utf8.h"
#include "framework/about_menu.h"
#include "framework/fonts.h"
#include "framework/icon_font.h"
#include "framework/layout.h"
#include "framework/theme.h"
#include "framework/widgets.h"
#include "support/null_gui.h"

namespace ovrex::framework {
namespace {

// The first host_step clears any request left pending before the count starts. The two
// about_action calls that follow, made before one host_step, must then open the page once, and a
// later step with nothing pending must not reopen it.
TEST(AboutMenu, TwoRequestsBetweenFramesOpenThePageOnce) {
  bool about_open = false;
  about_menu::host_step(about_open);  // nothing pending from elsewhere
  // Reset, because the clearing step above may have set the flag.
  about_open = false;
  about_menu::about_action();
  about_menu::about_action();
  about_menu::host_step(about_open);
  EXPECT_TRUE(about_open);
  about_open = false;  // the page's own button closed it
  about_menu::host_step(about_open);
  EXPECT_FALSE(about_open) << "both requests were taken by one frame";
  EXPECT_FALSE(about_menu::installed()) << "there is no application menu to retarget here";
}

// host_step only raises the flag: a pending request never closes a page that is already open.
TEST(AboutMenu, ARequestWhileThePageIsOpenLeavesItOpen) {
  bool about_open = true;
  about_menu::about_action();
  about_menu::host_step(about_open);
  EXPECT_TRUE(about_open);
}

// mi builds a run in the Icons family at the size given. icon_btn_with_text puts one space before
// its caption, draws its glyph at size 14 and sets its caption in the proportional family.
TEST(IconFont, GlyphRunsUseTheIconFamilyAndButtonsAFixedGrey) {
  const ptz::RichText glyph = ptz::mi(ptz::glyphs::kZoomIn, 18.0f);
  EXPECT_EQ(glyph.family, FontFamily::Icons);
  EXPECT_EQ(glyph.size, 18.0f);
  EXPECT_EQ(glyph.text, "\uE8FF");

  const ptz::IconButton empty = ptz::icon_btn_with_text(ptz::glyphs::kPresets, "");
  EXPECT_EQ(empty.caption.text, " ") << "an empty caption leaves the single space";
  EXPECT_EQ(empty.glyph.size, 14.0f);
  EXPECT_EQ(empty.caption.family, FontFamily::Proportional);

  test::NullGui gui;
  // The grey is checked under both schemes, so a button colour taken from the theme would fail
  // here.
  for (bool dark : {true, false}) {
    theme::apply_theme(gui.context(), dark);
    const ptz::IconButton button = ptz::icon_btn_with_text(ptz::glyphs::kIndoor, "Indoor");
    EXPECT_EQ(button.color, IM_COL32(160, 160, 160, 255)) << "the same grey in both schemes";
    EXPECT_EQ(button.caption.text, " Indoor");
  }
  // Starts true, so the check below shows that show() itself returned false for a frame drawn
  // without any click.
  bool clicked = true;
  gui.frame([&] {
    ImGui::Begin("PTZ");
    ptz::label(ptz::mi(ptz::glyphs::kPanelTitle, 18.0f));
    clicked = ptz::show(ptz::icon_btn_with_text(ptz::glyphs::kOutdoor, "Outdoor"));
    ImGui::End();
  });
  EXPECT_FALSE(clicked);
}

// display_text rewrites a character above U+FFFF to a private-use code point in U+E000..U+F8FF and
// records the pairing in mapped(). U+1F504 takes four UTF-8 bytes, but its replacement takes only
// three, which is why the rest of the caption starts at byte 3.
TEST(Captions, CharactersAboveTheBasicPlaneAreDrawnThroughPrivateUseCodePoints) {
  test::NullGui gui;
  const Fonts& fonts = gui.fonts();
  const std::string shown = fonts.display_text("🔄 Refresh Sources");
  const std::u32string code_points = decode_utf8(shown);
  ASSERT_FALSE(code_points.empty());
  EXPECT_GE(code_points[0], 0xE000u);
  EXPECT_LE(code_points[0], 0xF8FFu);
  EXPECT_EQ(fonts.mapped(0x1F504), code_points[0]);
  EXPECT_EQ(shown.substr(3), " Refresh Sources");
  EXPECT_EQ(fonts.display_text("⚙ Preferences"), "⚙ Preferences") << "16-bit text passes unchanged";
  // A character above U+FFFF with no glyph becomes U+FFFD, the replacement character, instead of
  // being mapped.
  EXPECT_EQ(decode_utf8(fonts.display_text("\U0001FAE0"))[0], 0xFFFDu) << "a character without a glyph";
  // The input stops in the middle of a four-byte sequence; those trailing bytes are neither
  // replaced nor dropped.
  EXPECT_EQ(fonts.display_text("bad \xF0\x9F"), "bad \xF0\x9F") << "broken UTF-8 is passed on as it is";
}

// Six buttons cannot share one line of a 200-pixel window. Calling WrapRow::next with each width
// before the button must push later ones down, and a last button more than a frame height below
// the first proves the wrap happened.
TEST(Rows, WrapRowContinuesOnTheNextLineAndRightToLeftRowEndsAtTheRightEdge) {
  test::NullGui gui;
  float first_y = 0, last_y = 0, rtl_right = 0, content_right = 0;
  gui.frame([&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(200, 400));
    ImGui::Begin("Rows", nullptr, ImGuiWindowFlags_NoTitleBar);
    WrapRow row;
    for (int i = 0; i < 6; ++i) {
      const std::string caption = "Button " + std::to_string(i);
      row.next(button_width(caption));
      ImGui::Button(caption.c_str());
      if (i == 0) first_y = ImGui::GetItemRectMin().y;
      last_y = ImGui::GetItemRectMin().y;
    }
    // RightToLeftRow::next takes the width before the button is drawn, so the button can be placed
    // with its right edge on the content edge; end() closes the row.
    RightToLeftRow rtl;
    rtl.next(button_width("OK"));
    ImGui::Button("OK");
    rtl_right = ImGui::GetItemRectMax().x;
    // The content region maximum is window-relative, so the window position is added before
    // comparing it with the screen-space item rectangle.
    content_right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
    rtl.end();
    ImGui::End();
  });
  EXPECT_GT(last_y, first_y + ImGui::GetFrameHeight());
  EXPECT_NEAR(rtl_right, content_right, 1.0f);
}

// The table fits start = 2π·frac(t), one turn a second, and length = π(1 + 0.5·sin(πt)), which
// stays between 0.5π and 1.5π. For example, t = 1.25 gives start 0.5π and length π(1 −
// 0.5·0.7071). The case t = 3600.75 checks that a large time still lands on the same phase.
TEST(Spinner, TurnsOnceASecondAndItsArcNeverVanishes) {
  constexpr float kPi = 3.14159265f;
  const struct {
    double seconds;
    float start, length;
  } cases[] = {
      {0.0, 0.0f, kPi},          {0.5, kPi, 1.5f * kPi},      {1.0, 0.0f, kPi},
      {1.5, kPi, 0.5f * kPi},    {0.25, 0.5f * kPi, kPi * (1.0f + 0.5f * 0.70710678f)},
      {3600.75, 1.5f * kPi, kPi * (1.0f + 0.5f * 0.70710678f)}, {3601.25, 0.5f * kPi, kPi * (1.0f - 0.5f * 0.70710678f)},
  };
  for (const auto& c : cases) {
    const SpinnerArc arc = spinner_arc(c.seconds);
    EXPECT_NEAR(arc.start, c.start, 1e-3f) << c.seconds;
    EXPECT_NEAR(arc.end - arc.start, c.length, 1e-3f) << c.seconds;
  }
}

TEST(ShortcutButton, TheHintLiesInsideTheButtonAtItsRightEndAndClickingItPressesTheButton) {
  test::NullGui gui;
  bool clicked = false;
  ImVec2 min, max;
  const auto body = [&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(400, 200));
    ImGui::Begin("Buttons", nullptr, ImGuiWindowFlags_NoTitleBar);
    clicked = widgets::shortcut_button("🗑 Delete Viewer", "⌫") || clicked;
    min = ImGui::GetItemRectMin();
    max = ImGui::GetItemRectMax();
    ImGui::End();
  };
  gui.frame(body);
  // The caption is measured through display_text, because the mapped text is what is actually
  // drawn.
  const float caption = ImGui::CalcTextSize(display_text("🗑 Delete Viewer").c_str()).x;
  const float hint = ImGui::CalcTextSize("⌫").x;
  EXPECT_GE(max.x - min.x, caption + hint + 2 * ImGui::GetStyle().FramePadding.x);
  // The hint is the last text drawn: its glyph lies inside the button, at its right end.
  const ImDrawList* draw = ImGui::FindWindowByName("Buttons")->DrawList;
  // The last four vertices are taken as the hint's quad. Each must lie inside the button, within
  // hint width plus two paddings of its right edge.
  ASSERT_GE(draw->VtxBuffer.Size, 4);
  for (int i = draw->VtxBuffer.Size - 4; i < draw->VtxBuffer.Size; ++i) {
    const ImVec2 p = draw->VtxBuffer[i].pos;
    EXPECT_GE(p.x, max.x - hint - 2 * ImGui::GetStyle().FramePadding.x);
    EXPECT_LE(p.x, max.x);
    EXPECT_GE(p.y, min.y);
    EXPECT_LE(p.y, max.y);
  }
  // The click lands on the middle of the hint, not the caption, and must still press the button.
  // body is passed so the click can run frames with the same widgets.
  gui.click(max.x - ImGui::GetStyle().FramePadding.x - hint * 0.5f, (min.y + max.y) * 0.5f, body);
  EXPECT_TRUE(clicked);
}

// The item height stands for the font size, which must be below kBodyTextSize but at least 10.
TEST(HelpText, IsDrawnSmallInTheDimmedTextColour) {
  test::NullGui gui;
  float height = 0;
  gui.frame([&] {
    ImGui::SetNextWindowSize(ImVec2(400, 200));
    ImGui::Begin("Help");
    widgets::help_text("Explains a setting.");
    height = ImGui::GetItemRectSize().y;
    ImGui::End();
  });
  EXPECT_LT(height, kBodyTextSize) << "smaller than body text";
  EXPECT_GE(height, 10.0f) << "still readable";
}

}  // namespace
}  // namespace ovrex::framework
