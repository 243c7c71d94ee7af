// Fonts added from a file while the program runs, and the panel layout.

#include <gtest/gtest.h>

#include <imgui.h>

#include "framework/layout.h"
#include "support/null_gui.h"

namespace ovrex::framework {
namespace {

// Adding a font file only records it: named() finds nothing before, needs_rebuild() turns true,
// and the font appears at its requested 40-pixel size only after build() has run on the toolkit's
// atlas. The Icons family at 14 must still be there afterwards, so a rebuild keeps the fonts set
// up before.
TEST(Fonts, AFontAddedFromAFileJoinsTheAtlasAtTheNextRebuild) {
  test::NullGui gui;
  Fonts& fonts = gui.fonts();
  EXPECT_EQ(fonts.named("digits", 40.0f), nullptr);
  ASSERT_TRUE(fonts.add_font_file("digits", FontFiles::system().mono, {40.0f}));
  EXPECT_TRUE(fonts.needs_rebuild());
  ASSERT_TRUE(fonts.build(*ImGui::GetIO().Fonts));
  EXPECT_FALSE(fonts.needs_rebuild());
  ImFont* digits = fonts.named("digits", 40.0f);
  ASSERT_NE(digits, nullptr);
  EXPECT_EQ(digits->FontSize, 40.0f);
  EXPECT_NE(fonts.get(FontFamily::Icons, 14.0f), nullptr) << "the families stay after a rebuild";
  // A path that does not exist fails at once, and the error text must contain that path so the
  // caller can tell which file was missing.
  const Status missing = fonts.add_font_file("gone", "/nonexistent/font.ttf", {12.0f});
  EXPECT_FALSE(missing);
  EXPECT_NE(missing.error().find("/nonexistent/font.ttf"), std::string::npos);
}

TEST(Fonts, TheDefaultFontIsBodyText) {
  test::NullGui gui;
  // The atlas's first font is the one the toolkit draws with when no other font is pushed, so its
  // size must be the body text size.
  EXPECT_EQ(ImGui::GetIO().Fonts->Fonts[0]->FontSize, kBodyTextSize);
}

TEST(PanelLayout, PanelsTakeTheirEdgesAndTheCentralPanelTheRest) {
  test::NullGui gui(1000, 600);
  float left = 0, right = 0, central_x = 0, central_w = 0, central_y = 0;
  auto body = [&] {
    PanelLayout panels;
    panels.top_panel("top", [] { ImGui::TextUnformatted("bar"); });
    panels.left_panel("left", 200, 120, [&] { left = ImGui::GetWindowWidth(); });
    panels.right_panel("right", 150, 100, [&] { right = ImGui::GetWindowWidth(); });
    panels.central_panel("central", [&] {
      central_x = ImGui::GetWindowPos().x;
      central_y = ImGui::GetWindowPos().y;
      central_w = ImGui::GetWindowWidth();
    });
  };
  // Several frames are drawn before checking, so the values read come from a settled layout rather
  // than from the first frame.
  for (int i = 0; i < 3; ++i) gui.frame(body);
  EXPECT_EQ(left, 200);
  EXPECT_EQ(right, 150);
  EXPECT_EQ(central_x, 200);
  // In the 1000-pixel window with side panels 200 and 150 wide, the central panel starts at x =
  // 200 and is 1000 - 200 - 150 = 650 wide.
  EXPECT_EQ(central_w, 1000 - 200 - 150);
  EXPECT_GT(central_y, 10) << "below the top bar";
}

}  // namespace
}  // namespace ovrex::framework
