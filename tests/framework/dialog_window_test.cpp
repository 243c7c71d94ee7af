// Dialog windows drawn without a window: they keep inside the window they open in, their footer
// (the action buttons) stays in view below a body that scrolls, they open at distinct places, and
// the About page's buttons stay reachable at any window height.
#include "framework/dialog_window.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <string>
#include <vector>

#include "framework/about_page.h"
#include "framework/layout.h"
#include "framework/widgets.h"
#include "support/null_gui.h"

namespace ovrex::framework {
namespace {

// The dialog's last rectangle and its footer both lie inside a window of width x height.
void expect_inside(const char* title, float width, float height) {
  const std::optional<DialogRects> r = last_dialog_rects(title);
  ASSERT_TRUE(r) << title << " was not drawn";
  EXPECT_GE(r->x, 0) << title;
  EXPECT_GE(r->y, 0) << title;
  EXPECT_LE(r->x + r->width, width) << title;
  EXPECT_LE(r->y + r->height, height) << title;
  ASSERT_TRUE(r->has_footer) << title;
  EXPECT_GE(r->footer_min_x, r->x) << title;
  EXPECT_GE(r->footer_min_y, r->y) << title;
  EXPECT_LE(r->footer_max_x, r->x + r->width) << title;
  EXPECT_LE(r->footer_max_y, r->y + r->height) << title << " footer bottom " << r->footer_max_y;
}

// A dialog whose body holds `rows` lines and whose footer holds one button.
struct TallDialog {
  int rows = 80;
  bool open = true;
  int clicks = 0;
  void draw(const char* title = "Tall") {
    DialogWindow dialog(title, &open, {.width = 420});
    if (!dialog.shown()) return;
    for (int i = 0; i < rows; ++i) widgets::label("Line " + std::to_string(i));
    dialog_footer();
    ImGui::Separator();
    if (widgets::button("Done")) ++clicks;
  }
};

TEST(DialogWindow, ATallBodyScrollsAndTheFooterStaysInsideTheWindow) {
  for (const auto& [w, h] : {std::pair{1280.0f, 720.0f}, std::pair{1920.0f, 1080.0f}, std::pair{800.0f, 300.0f}}) {
    test::NullGui gui(w, h);
    TallDialog dialog;
    for (int i = 0; i < 3; ++i) gui.frame([&] { dialog.draw(); });
    expect_inside("Tall", w, h);
    const auto r = *last_dialog_rects("Tall");
    EXPECT_LE(r.height, h - 16) << "margins kept at " << w << "x" << h;
    // The footer's button takes a click where it is drawn.
    gui.click(r.footer_min_x + 10, r.footer_max_y - 6, [&] { dialog.draw(); });
    EXPECT_EQ(dialog.clicks, 1) << w << "x" << h;
  }
}

TEST(DialogWindow, AShortBodyMakesTheDialogAsTallAsItsContent) {
  test::NullGui gui(1280, 720);
  TallDialog dialog;
  dialog.rows = 3;
  for (int i = 0; i < 3; ++i) gui.frame([&] { dialog.draw(); });
  expect_inside("Tall", 1280, 720);
  const auto r = *last_dialog_rects("Tall");
  EXPECT_LT(r.height, 200);
  EXPECT_EQ(r.width, 420);
  // Nothing to scroll: the body shows all of its lines.
  ImGuiWindow* window = ImGui::FindWindowByName("Tall");
  ASSERT_TRUE(window && !window->DC.ChildWindows.empty());
  EXPECT_EQ(window->DC.ChildWindows[0]->ScrollMax.y, 0);
  // More lines than the window holds: it grows to the window's height, no further.
  dialog.rows = 200;
  for (int i = 0; i < 3; ++i) gui.frame([&] { dialog.draw(); });
  expect_inside("Tall", 1280, 720);
  EXPECT_EQ(last_dialog_rects("Tall")->height, 720 - 16);
  EXPECT_GT(window->DC.ChildWindows[0]->ScrollMax.y, 0) << "the body scrolls";
}

TEST(DialogWindow, DialogsOpenAtDistinctPlacesAndKeepInsideWhenTheWindowShrinks) {
  test::NullGui gui(1280, 720);
  TallDialog a, b, c;
  a.rows = b.rows = c.rows = 4;
  auto both = [&] {
    a.draw("First");
    b.draw("Second");
  };
  for (int i = 0; i < 3; ++i) gui.frame(both);
  auto first = *last_dialog_rects("First"), second = *last_dialog_rects("Second");
  EXPECT_FALSE(first.x == second.x && first.y == second.y) << "stacked at one place";
  EXPECT_NEAR(first.x + first.width / 2, 640, 1) << "the first one centred";
  for (int i = 0; i < 3; ++i) {
    gui.frame([&] {
      both();
      c.draw("Third");
    });
  }
  auto third = *last_dialog_rects("Third");
  EXPECT_FALSE(third.x == first.x && third.y == first.y);
  EXPECT_FALSE(third.x == second.x && third.y == second.y);
  // The window gets smaller: every dialog moves back inside it.
  ImGui::GetIO().DisplaySize = ImVec2(700, 400);
  gui.frame([&] {
    both();
    c.draw("Third");
  });
  gui.frame([&] {
    both();
    c.draw("Third");
  });
  for (const char* title : {"First", "Second", "Third"}) expect_inside(title, 700, 400);
}

TEST(DialogWindow, APlaceTheCallerSetsStandsAndAFooterOutsideADialogChangesNothing) {
  test::NullGui gui(1280, 720);
  TallDialog dialog;
  dialog.rows = 2;
  for (int i = 0; i < 3; ++i) {
    gui.frame([&] {
      ImGui::SetNextWindowPos(ImVec2(20, 30));
      dialog.draw();
    });
  }
  EXPECT_EQ(last_dialog_rects("Tall")->x, 20);
  EXPECT_EQ(last_dialog_rects("Tall")->y, 30);
  // In a plain window the buttons follow the body as they always did.
  ImVec2 label_max, button_min;
  gui.frame([&] {
    ImGui::Begin("Plain");
    widgets::label("Body");
    label_max = ImGui::GetItemRectMax();
    dialog_footer();
    widgets::button("OK");
    button_min = ImGui::GetItemRectMin();
    ImGui::End();
  });
  EXPECT_NEAR(button_min.y, label_max.y + ImGui::GetStyle().ItemSpacing.y, 0.5f);
  EXPECT_FALSE(last_dialog_rects("Plain")) << "not a dialog";
}

AboutPageConfig tall_about() {
  AboutPageConfig c;
  c.window_title = "About Sample";
  c.app_name = "Sample";
  c.version = "1.0.0";
  c.licenses_button_label = "Third-Party Licenses";
  c.privacy_button_label = "Privacy Policy";
  c.eula_button_label = "EULA";
  c.close_button_label = "OK";
  c.show_licenses_button = true;
  c.licenses_text = "a | MIT\n";
  c.tagline = "A tagline";
  c.description = std::string(400, 'x');
  for (int i = 0; i < 12; ++i) c.features.push_back("A feature of some length, number " + std::to_string(i));
  c.why_text = std::string(600, 'y');
  c.notice_line = "Notice";
  c.credits = "Credit one\nCredit two";
  return c;
}

TEST(DialogWindow, TheAboutPagesButtonsStayInsideTheWindowAtAnyHeight) {
  const AboutPageConfig c = tall_about();
  for (float height : {1080.0f, 720.0f, 500.0f, 300.0f, 200.0f}) {
    test::NullGui gui(1280, height);
    AboutPageState state;
    state.about_open = true;
    auto draw = [&] { show_about_window(c, state, "https://example.invalid/p", "https://example.invalid/e"); };
    for (int i = 0; i < 3; ++i) gui.frame(draw);
    expect_inside("About Sample###about_page", 1280, height);
    // The last button of the footer's row is OK; it closes the page.
    const auto r = *last_dialog_rects("About Sample###about_page");
    float ok_x = r.footer_min_x;
    gui.frame([&] {
      for (const char* caption : {"Third-Party Licenses", "Privacy Policy", "EULA"}) ok_x += button_width(caption) + 10;
    });
    gui.click(ok_x + 8, r.footer_max_y - 6, draw);
    EXPECT_FALSE(state.about_open) << "OK reached at height " << height;
  }
}

}  // namespace
}  // namespace ovrex::framework
