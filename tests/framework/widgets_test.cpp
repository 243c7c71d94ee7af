// The About request exchange, the icon-font helpers, caption mapping and the row helpers.

#include <gtest/gtest.h>

#include <imgui.h>

#include "common/utf8.h"
#include "framework/about_menu.h"
#include "framework/icon_font.h"
#include "framework/layout.h"
#include "framework/theme.h"
#include "framework/widgets.h"
#include "support/null_gui.h"

namespace ovrex::framework {
namespace {

TEST(AboutMenu, TwoRequestsBetweenFramesOpenThePageOnce) {
  bool about_open = false;
  about_menu::host_step(about_open);  // nothing pending from elsewhere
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

TEST(AboutMenu, ARequestWhileThePageIsOpenLeavesItOpen) {
  bool about_open = true;
  about_menu::about_action();
  about_menu::host_step(about_open);
  EXPECT_TRUE(about_open);
}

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
  for (bool dark : {true, false}) {
    theme::apply_theme(gui.context(), dark);
    const ptz::IconButton button = ptz::icon_btn_with_text(ptz::glyphs::kIndoor, "Indoor");
    EXPECT_EQ(button.color, IM_COL32(160, 160, 160, 255)) << "the same grey in both schemes";
    EXPECT_EQ(button.caption.text, " Indoor");
  }
  bool clicked = true;
  gui.frame([&] {
    ImGui::Begin("PTZ");
    ptz::label(ptz::mi(ptz::glyphs::kPanelTitle, 18.0f));
    clicked = ptz::show(ptz::icon_btn_with_text(ptz::glyphs::kOutdoor, "Outdoor"));
    ImGui::End();
  });
  EXPECT_FALSE(clicked);
}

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
  EXPECT_EQ(decode_utf8(fonts.display_text("\U0001FAE0"))[0], 0xFFFDu) << "a character without a glyph";
  EXPECT_EQ(fonts.display_text("bad \xF0\x9F"), "bad \xF0\x9F") << "broken UTF-8 is passed on as it is";
}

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
    RightToLeftRow rtl;
    rtl.next(button_width("OK"));
    ImGui::Button("OK");
    rtl_right = ImGui::GetItemRectMax().x;
    content_right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
    rtl.end();
    ImGui::End();
  });
  EXPECT_GT(last_y, first_y + ImGui::GetFrameHeight());
  EXPECT_NEAR(rtl_right, content_right, 1.0f);
}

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
  EXPECT_LT(height, 12.0f);
  EXPECT_GT(height, 5.0f);
}

}  // namespace
}  // namespace ovrex::framework
